#include "filetranscription/DocxXMLParser.h"

#include <QTest>

class TestDocxXMLParser : public QObject {
    Q_OBJECT

    static QByteArray doc(const QByteArray& body) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
               "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
               "xmlns:x=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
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
        QTest::newRow("w:tab and text outside w:t add nothing")
            << doc("<w:p><w:r><w:tab/><w:t>a</w:t>stray<w:tab>t</w:tab></w:r></w:p>")
            << QStringLiteral("a\n");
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
