#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

struct ChatMessage {
    QString role; // "user" or "assistant"
    QString content;
};

// What a text-generation engine is asked: a system prompt, the conversation
// and the limits. An unset limit is not sent (the provider's own default holds).
struct TextRequest {
    QString system;
    QList<ChatMessage> messages;
    std::optional<int> maxTokens;
    std::optional<double> temperature;
};

// A reply as it came: any HTTP status is a reply.
struct TextReply {
    int status = 0;
    QByteArray body;
};

// The readings of a reply's JSON body. The callers differ in which text
// counts as the answer, so each reading is offered.
struct TextAnswer {
    bool isObject = false;               // the top level is an object
    std::optional<QString> text;         // the first part marked as text
    std::optional<QString> strictText;   // the first part's text, when every part is an object
    std::optional<QString> leadingText;  // the first part's text, whatever the others are
    std::optional<QString> errorMessage; // the provider's own error message in the reply
};

// A text-generation engine: system prompt, messages and limits in, text out.
// Engines take their key and model as arguments and never read the settings.
class TextGeneration {
  public:
    virtual ~TextGeneration() = default;
    // Sends the request. Transport failures throw NetworkError.
    virtual QCoro::Task<TextReply> generate(TextRequest request) = 0;
    // Reads a reply's body; a body that is not JSON throws the reader's own
    // failure (SystemError, Json).
    virtual TextAnswer read(const QByteArray& body) const = 0;

    // The conversation as the providers take it: objects of "role" and "content".
    static QJsonArray messagesJson(const QList<ChatMessage>& messages) {
        QJsonArray out;
        for (const ChatMessage& m : messages)
            out.append(QJsonObject{{QStringLiteral("role"), m.role}, {QStringLiteral("content"), m.content}});
        return out;
    }
};
