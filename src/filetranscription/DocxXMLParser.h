#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Gathers the text of a Word document part ("word/document.xml"): the text
// runs ("w:t") in document order, one line feed after every paragraph ("w:p").
// Inside a run a tab gives a tab, a break a line feed and a non-breaking
// hyphen that hyphen. What a reader never sees is left out: the source of a
// tracked move ("w:moveFrom"), the second copy of every text box and shape
// ("mc:Fallback", beside the "mc:Choice" that is read) and ruby readings
// ("w:rt"). Names are compared as written, prefix included. Malformed XML ends
// the scan quietly; the text gathered up to there counts.
class DocxXMLParser {
  public:
    // The scan stops once the text reaches this many characters (entities
    // can make the text far longer than the part itself).
    static constexpr qsizetype maxTextLength = 32 * 1024 * 1024;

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
    // A tab or break stands for a character only as a run's ("w:r") own
    // content: the tab stops of a paragraph's properties are "w:tab" too, and
    // a text box's paragraphs sit inside the run that anchors the box.
    // `depth_` counts the open elements, `runDepths_` the depth of each open run.
    int depth_ = 0;
    QList<int> runDepths_;
    // Depth inside an element whose whole content is left out; 0 outside.
    int skipDepth_ = 0;
};
