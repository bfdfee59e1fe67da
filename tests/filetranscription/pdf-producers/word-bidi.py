#!/usr/bin/python3
# Writes word-bidi.docx as Word writes one: right-to-left paragraphs are
# <w:bidi/>, their runs and the Hebrew and Arabic runs of English paragraphs
# are <w:rtl/>, each script in its own font. The text, one paragraph a line,
# is word-bidi.paragraphs; an `rtl` paragraph is right to left.
import re
import sys
import zipfile
from xml.sax.saxutils import escape

FONTS = {"he": "Noto Sans Hebrew", "ar": "Noto Naskh Arabic"}
SCRIPT = re.compile(r"([\u0590-\u05ff]+(?:[ ,.]+[\u0590-\u05ff]+)*|[\u0600-\u06ff]+(?:[ ،.]+[\u0600-\u06ff]+)*)")


def run(text, rtl):
    props = '<w:rFonts w:ascii="Noto Sans" w:hAnsi="Noto Sans" w:cs="%s"/>' % FONTS["ar" if re.search("[\u0600-\u06ff]", text) else "he"]
    if rtl:
        props += "<w:rtl/>"
    return '<w:r><w:rPr>%s<w:sz w:val="22"/><w:szCs w:val="22"/></w:rPr><w:t xml:space="preserve">%s</w:t></w:r>' % (props, escape(text))


def paragraph(line):
    rtl = line.startswith("rtl ")
    text = line[4:] if rtl else line
    ppr = '<w:pPr><w:bidi/><w:jc w:val="%s"/></w:pPr>' % ("both" if len(text) > 90 else "left") if rtl else '<w:pPr><w:jc w:val="left"/></w:pPr>'
    if rtl:
        runs = run(text, True)
    else:
        runs = "".join(run(part, bool(SCRIPT.fullmatch(part))) for part in SCRIPT.split(text) if part)
    return "<w:p>%s%s</w:p>" % (ppr, runs)


W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
paragraphs = [l for l in open("word-bidi.paragraphs", encoding="utf-8").read().split("\n") if l]
document = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:document %s><w:body>%s'
    '<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1134" w:right="1134" w:bottom="1134" w:left="1134"'
    ' w:header="0" w:footer="0" w:gutter="0"/></w:sectPr></w:body></w:document>' % (W, "".join(map(paragraph, paragraphs)))
)
R = "http://schemas.openxmlformats.org/package/2006/relationships"
with zipfile.ZipFile(sys.argv[1] if len(sys.argv) > 1 else "word-bidi.docx", "w", zipfile.ZIP_DEFLATED) as z:
    def add(name, data):
        info = zipfile.ZipInfo(name, (2025, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, data)
    add("[Content_Types].xml",
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
    add("_rels/.rels",
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="%s">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>'
        "</Relationships>" % R)
    add("word/document.xml", document)
