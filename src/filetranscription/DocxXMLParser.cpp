/*
 * Turns a document part's XML into plain text by feeding the stream reader's events to the three
 * handlers. The handlers share the depth counters, the skip depth and the text buffer. Nothing
 * resets that state, so a second parse appends to the text already gathered.
 */
#include "filetranscription/DocxXMLParser.h"

#include <QXmlStreamReader>

#include <algorithm>

namespace {

bool isLeftOut(QStringView name) {
    return name == u"w:moveFrom" || name == u"mc:Fallback" || name == u"w:rt";
}

// What a run-level element stands for in the text; empty for all others.
QStringView runCharacter(QStringView name) {
    if (name == u"w:tab") return u"\t";
    if (name == u"w:br" || name == u"w:cr") return u"\n";
    if (name == u"w:noBreakHyphen") return u"\u2011";
    return {};
}

} // namespace

void DocxXMLParser::parse(const QByteArray& xml) {
    QXmlStreamReader reader(xml);
    // With namespace processing off, qualifiedName keeps the written prefix that every comparison
    // here relies on.
    reader.setNamespaceProcessing(false);
    // Each handler checks the limit as well, since one event can carry text past it.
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
    // Inside a left-out element, nested starts only deepen skipDepth_ and leave depth_ alone, so
    // run tracking resumes unchanged after the matching end.
    if (skipDepth_ > 0 || isLeftOut(qualifiedName)) {
        ++skipDepth_;
        return;
    }
    // This is tested before depth_ grows: an element is a run's direct child only if the innermost
    // open run sits at the current depth. Example: a w:r opened at depth 3, then a w:tab starting
    // while depth_ is 3.
    const bool inRun = !runDepths_.isEmpty() && runDepths_.last() == depth_;
    ++depth_;
    if (qualifiedName == u"w:t")
        inTextElement_ = true;
    else if (qualifiedName == u"w:r")
        runDepths_.append(depth_);
    else if (inRun && text_.size() < maxTextLength)
        text_ += runCharacter(qualifiedName);
}

void DocxXMLParser::foundCharacters(QStringView characters) {
    // Characters outside w:t are dropped, and left() trims the last piece to exactly
    // maxTextLength.
    if (inTextElement_ && skipDepth_ == 0)
        text_ += characters.left(std::max<qsizetype>(0, maxTextLength - text_.size()));
}

void DocxXMLParser::didEndElement(QStringView qualifiedName) {
    if (skipDepth_ > 0) {
        --skipDepth_;
        return;
    }
    // The element ending at a run's recorded depth is that w:r itself, so its entry is removed.
    if (!runDepths_.isEmpty() && runDepths_.last() == depth_) runDepths_.removeLast();
    depth_ = qMax(0, depth_ - 1);
    // The line feed follows the paragraph's content, so a paragraph nested in a text box ends its
    // own line before the outer one does.
    if (qualifiedName == u"w:t")
        inTextElement_ = false;
    else if (qualifiedName == u"w:p" && text_.size() < maxTextLength)
        text_ += QLatin1Char('\n');
}
