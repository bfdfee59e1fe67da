#!/bin/bash
# Remakes the PDFs of this folder from their sources: pages where a
# paragraph's direction is not its first letter's (English paragraphs that
# begin with a Hebrew or an Arabic word, short English lines set above
# justified Hebrew paragraphs, Hebrew paragraphs that begin with a Latin
# name), as LibreOffice, a Word document printed by LibreOffice, Ghostscript,
# XeLaTeX and LuaLaTeX make them. CI runs none of the producers; the lines
# tst_pdfparagraphs reads are those of the sources, as the pages break them.
#
# Made on Debian 12 with (apt-get install --no-install-recommends):
#   libreoffice-writer-nogui 4:7.4.7-1+deb12u14   LibreOffice 7.4.7.2
#   texlive-xetex, texlive-luatex, texlive-lang-arabic, texlive-lang-other 2022.20230122
#                                                 XeTeX 0.999994, LuaHBTeX 1.15.0, polyglossia 1.59, babel
#   ghostscript 10.0.0
#   fonts-noto-core 20201225-1, culmus 0.133-1, fonts-kacst 2.01+mry-15, fonts-hosny-amiri 0.113-1,
#   fonts-dejavu-core 2.37-6 (the TeX pages: DejaVu Sans for Hebrew, Amiri for Arabic)
#
#   lo-NAME.fodt       soffice --headless --convert-to pdf lo-NAME.fodt
#   word-he-page.docx  lo-he-page.fodt saved as Word 2007-365 by soffice --convert-to docx, then printed:
#                      soffice --headless --convert-to pdf word-he-page.docx
#   gs-he-page.pdf     lo-he-page.pdf re-distilled: gs -sDEVICE=pdfwrite -o gs-he-page.pdf lo-he-page.pdf
#   xe-NAME.tex        xelatex xe-NAME.tex
#   lua-NAME.tex       lualatex lua-NAME.tex
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
export SOURCE_DATE_EPOCH=1735689600
lo=("/usr/bin/soffice" --headless "-env:UserInstallation=file://$work/lo")

"${lo[@]}" --convert-to pdf --outdir . lo-*.fodt >/dev/null
if [[ ! -e word-he-page.docx ]]; then
    "${lo[@]}" --convert-to docx --outdir "$work" lo-he-page.fodt >/dev/null
    mv "$work/lo-he-page.docx" word-he-page.docx
fi
"${lo[@]}" --convert-to pdf --outdir . word-he-page.docx >/dev/null
/usr/bin/gs -q -sDEVICE=pdfwrite -o gs-he-page.pdf lo-he-page.pdf

for src in xe-*.tex; do
    /usr/bin/xelatex -interaction=nonstopmode -halt-on-error -output-directory="$work" "$src" >/dev/null
    mv "$work/${src%.tex}.pdf" .
done
for src in lua-*.tex; do
    /usr/bin/lualatex -interaction=nonstopmode -halt-on-error -output-directory="$work" "$src" >/dev/null
    mv "$work/${src%.tex}.pdf" .
done

du -sh .
