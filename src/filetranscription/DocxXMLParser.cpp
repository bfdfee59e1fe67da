#include "filetranscription/DocxXMLParser.h"

#include <QXmlStreamReader>

void DocxXMLParser::parse(const QByteArray& xml) {
    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd() && text_.size() < maxTextLength) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            didStartElement(reader.qualifiedName());
            break;
        case QXmlStreamReader::Characters:
            foundCharacters(reader.text());
            break;
        case QXmlStreamReader::EndElement:
            didEndElement(reader.qualifiedName());
            break;
        default:
            break;
        }
    }
}

void DocxXMLParser::didStartElement(QStringView qualifiedName) {
    if (qualifiedName == u"w:t") inTextElement_ = true;
}

void DocxXMLParser::foundCharacters(QStringView characters) {
    if (inTextElement_) text_ += characters.left(maxTextLength - text_.size());
}

void DocxXMLParser::didEndElement(QStringView qualifiedName) {
    if (qualifiedName == u"w:t")
        inTextElement_ = false;
    else if (qualifiedName == u"w:p" && text_.size() < maxTextLength)
        text_ += QLatin1Char('\n');
}
