#include "filetranscription/DocxXMLParser.h"

#include <QTest>

class TestDocxXMLParser : public QObject {
    Q_OBJECT

    static QByteArray doc(const QByteArray& body) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
               "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
               "xmlns:x=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
               "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
               "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\" "
               "xmlns:v=\"urn:schemas-microsoft-com:vml\"><w:body>" +
               body + "</w:body></w:document>";
    }

  private slots:
    void gathersRunsAndParagraphs_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("text");
        QTest::newRow("runs joined, one line feed per paragraph")
            << doc("<w:p><w:r><w:t>Hel</w:t></w:r><w:r><w:t>lo</w:t></w:r></w:p><w:p><w:r><w:t>World</w:t></"
                   "w:r></w:p>")
            << QStringLiteral("Hello\nWorld\n");
        QTest::newRow("empty paragraphs give empty lines")
            << doc("<w:p/><w:p></w:p><w:p><w:r><w:t>x</w:t></w:r></w:p>") << QStringLiteral("\n\nx\n");
        QTest::newRow("white space kept, entities resolved")
            << doc("<w:p><w:r><w:t xml:space=\"preserve\">  a &amp; b &lt;c&gt; &#228; </w:t></w:r></w:p>")
            << QStringLiteral("  a & b <c> ä \n");
        QTest::newRow("a tab in a run gives a tab; text outside w:t adds nothing")
            << doc("<w:p><w:r><w:tab/><w:t>a</w:t>stray<w:tab>t</w:tab></w:r></w:p>")
            << QStringLiteral("\ta\t\n");
        QTest::newRow("tab stops of the paragraph's properties add nothing")
            << doc("<w:p><w:pPr><w:tabs><w:tab w:val=\"right\" w:pos=\"9350\"/></w:tabs></w:pPr>"
                   "<w:r><w:t>Introduction</w:t></w:r><w:r><w:tab/></w:r><w:r><w:t>1</w:t></w:r></w:p>")
            << QStringLiteral("Introduction\t1\n");
        // The box's paragraphs sit inside the run that anchors it.
        QTest::newRow("tab stops of a text box's paragraph add nothing; a tab in its run does")
            << doc("<w:p><w:r><w:t>Body</w:t></w:r><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\">"
                   "<w:drawing><wps:txbx><w:txbxContent><w:p><w:pPr><w:tabs><w:tab w:val=\"left\" "
                   "w:pos=\"720\"/></w:tabs></w:pPr><w:r><w:t>Framed</w:t><w:tab/><w:t>words</w:t></w:r>"
                   "</w:p></w:txbxContent></wps:txbx></w:drawing></mc:Choice></mc:AlternateContent>"
                   "<w:tab/><w:t>after</w:t></w:r></w:p>")
            << QStringLiteral("BodyFramed\twords\n\tafter\n");
        QTest::newRow("line, carriage and page breaks give line feeds")
            << doc("<w:p><w:r><w:t>First line</w:t><w:br/><w:t>second line</w:t><w:cr/><w:t>third</w:t>"
                   "</w:r><w:r><w:lastRenderedPageBreak/><w:br w:type=\"page\"/><w:t>next page</w:t></w:r>"
                   "</w:p>")
            << QStringLiteral("First line\nsecond line\nthird\nnext page\n");
        QTest::newRow("a non-breaking hyphen stays")
            << doc("<w:p><w:r><w:t>e</w:t><w:noBreakHyphen/><w:t>mail</w:t><w:softHyphen/></w:r></w:p>")
            << QStringLiteral("e\u2011mail\n");
        QTest::newRow("ruby readings are left out")
            << doc("<w:p><w:r><w:ruby><w:rubyPr/><w:rt><w:r><w:t>\xe3\x81\x8b\xe3\x82\x93</w:t></w:r>"
                   "</w:rt><w:rubyBase><w:r><w:t>\xe6\xbc\xa2</w:t></w:r></w:rubyBase></w:ruby></w:r>"
                   "<w:r><w:t>x</w:t></w:r></w:p>")
            << QStringLiteral("\u6f22x\n");
        QTest::newRow("the source of a tracked move is left out")
            << doc("<w:p><w:moveFromRangeStart w:id=\"1\" w:name=\"m\"/><w:moveFrom w:id=\"2\">"
                   "<w:r><w:t>moved </w:t><w:tab/></w:r></w:moveFrom><w:moveFromRangeEnd w:id=\"1\"/>"
                   "<w:r><w:t>stays</w:t></w:r></w:p>"
                   "<w:p><w:moveTo w:id=\"3\"><w:r><w:t>moved</w:t></w:r></w:moveTo></w:p>")
            << QStringLiteral("stays\nmoved\n");
        QTest::newRow("a text box counts once: the choice, not the fallback")
            << doc("<w:p><w:r><w:t>Body</w:t></w:r><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\">"
                   "<w:drawing><wps:txbx><w:txbxContent><w:p><w:r><w:t>Box</w:t></w:r></w:p>"
                   "</w:txbxContent></wps:txbx></w:drawing></mc:Choice><mc:Fallback><w:pict><v:textbox>"
                   "<w:txbxContent><w:p><w:r><w:t>Box</w:t><w:tab/></w:r></w:p></w:txbxContent>"
                   "</v:textbox></w:pict></mc:Fallback></mc:AlternateContent></w:r></w:p>")
            << QStringLiteral("BodyBox\n\n");
        QTest::newRow("another prefix for the same namespace adds nothing")
            << doc("<w:p><x:r><x:t>hidden</x:t></x:r><w:r><w:t>shown</w:t></w:r></w:p>")
            << QStringLiteral("shown\n");
        QTest::newRow("table cells count like any paragraph")
            << doc("<w:tbl><w:tr><w:tc><w:p><w:r><w:t>A1</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>B1</"
                   "w:t></w:r>"
                   "</w:p></w:tc></w:tr></w:tbl>")
            << QStringLiteral("A1\nB1\n");
        QTest::newRow("malformed XML keeps the text before the fault")
            << doc("<w:p><w:r><w:t>kept</w:t></w:r></w:p><w:p><w:r><w:t>also</w:t></w:q>")
            << QStringLiteral("kept\nalso");
        QTest::newRow("empty input") << QByteArray() << QString();
    }
    void gathersRunsAndParagraphs() {
        QFETCH(QByteArray, xml);
        QFETCH(QString, text);
        DocxXMLParser parser;
        parser.parse(xml);
        QCOMPARE(parser.text(), text);
    }

    void entityExpansionDoesNotExplode() {
        // A nested-entity bomb must neither hang nor fill memory.
        QByteArray xml = "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\">";
        for (int i = 1; i < 10; ++i) {
            xml += "<!ENTITY " + QByteArray(1, char('a' + i)) + " \"";
            for (int k = 0; k < 10; ++k)
                xml += "&" + QByteArray(1, char('a' + i - 1)) + ";";
            xml += "\">";
        }
        xml += "]><w:document xmlns:w=\"n\"><w:p><w:r><w:t>&j;</w:t></w:r></w:p></w:document>";
        DocxXMLParser parser;
        parser.parse(xml);
        QVERIFY(parser.text().size() < 1000000);
    }
};

QTEST_GUILESS_MAIN(TestDocxXMLParser)
#include "tst_docxxmlparser.moc"
