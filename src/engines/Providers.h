#pragma once

#include <QList>
#include <QString>
#include <QUrl>

enum class EngineKind { SpeechToText, TextGeneration };

// One engine a user can choose: the value stored in its setting ("sttProvider"
// or "polishProvider") and what views and services need to know about it.
struct Provider {
    QString id; // the stored value that selects it
    EngineKind kind;
    QString label;        // its short name ("Groq", "Local", "Claude", "Ollama")
    bool isLocal = false; // runs on this machine, needs no service key
    QString keySetting;   // the AppSettings key of its service key; empty when it needs none
    QUrl keyPage;         // where a user gets that key
    QString keyPageShort; // that page as a link shows it
    QString defaultModel; // the model used when nothing else names one
};

// The table of providers: the one place their ids are written.
namespace Providers {
// Every provider, the cloud one of each kind first.
const QList<Provider>& all();
QList<Provider> ofKind(EngineKind kind);
// Nothing for an id no provider has.
const Provider* find(const QString& id);
// The provider a stored setting selects: the one with exactly that id, and
// for any other value (empty, misspelt, another case) the kind's default.
const Provider& chosen(EngineKind kind, const QString& setting);
// The kind's default: its cloud provider.
const Provider& defaultOf(EngineKind kind);
// The kind's provider that runs on this machine.
const Provider& localOf(EngineKind kind);
} // namespace Providers
