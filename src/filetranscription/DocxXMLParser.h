#pragma once

#include <QByteArray>
#include <QString>

// Gathers the text of a Word document part ("word/document.xml"): the text
// runs ("w:t") in document order, one line feed after every paragraph ("w:p").
// Names are compared as written, prefix included. Malformed XML ends the scan
// quietly; the text gathered up to there counts.
class DocxXMLParser {
  public:
    QString text() const { return text_; }
    void setText(const QString& t) { text_ = t; }
    bool inTextElement() const { return inTextElement_; }
    void setInTextElement(bool v) { inTextElement_ = v; }

    void parse(const QByteArray& xml);

    void didStartElement(QStringView qualifiedName);
    void foundCharacters(QStringView characters);
    void didEndElement(QStringView qualifiedName);

  private:
    QString text_;
    bool inTextElement_ = false;
};
