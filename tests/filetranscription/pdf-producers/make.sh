#!/bin/bash
# Remakes the PDFs of this folder from their sources, as the producers people
# use make them. The producers are hundreds of megabytes, so the PDFs are
# committed and CI never runs this. Each NAME.txt is the text as written,
# one line a line as the document breaks it: the reference tst_pdfproducers
# compares NAME.pdf with (a change of a source wants its .txt changed too).
#
# Made on Debian 12 with (apt-get install --no-install-recommends):
#   libreoffice-writer-nogui 4:7.4.7-1+deb12u14   LibreOffice 7.4.7.2
#   texlive-xetex, texlive-lang-arabic, texlive-lang-other 2022.20230122
#                                                 XeTeX 3.141592653-2.6-0.999994, polyglossia 1.59, bidi 39.7
#   pango1.0-tools 1.50.12+ds-1                   pango-view 1.50.12, libcairo2 1.16.0-7
#   chromium 156.0.8078.149-1~deb12u1             Chromium 156.0.8078.149 (Skia/PDF m156)
#   texlive-luatex 2022.20230122-3                LuaHBTeX 1.15.0 (TeX Live 2022), babel 3.84 (2022/12/26)
#   python3 3.11                                  (writes the Word document)
#   fonts-dejavu-core 2.37-6, fonts-noto-core 20201225-1, fonts-hosny-amiri 0.113-1,
#   fonts-noto-color-emoji 2.042-0+deb12u1, culmus 0.133-1, fonts-kacst 2.01+mry-15
#
#   lo-FONTS-rtlpage/-ltrpage.fodt: Noto Sans, Noto Sans Hebrew, Noto Naskh Arabic (noto); David CLM
#   (culmus); KacstBook (kacst); Amiri (amiri), each script in its own font, on a page set right to
#   left and on one set left to right
#
#   lo-NAME.fodt     soffice --headless --convert-to pdf lo-NAME.fodt
#   xe-NAME.tex      xelatex xe-NAME.tex
#   cairo-NAME.txt   pango-view --no-display --font="DejaVu Sans 11" --width=420 --margin=40 (--align=right for -right)
#                    cairo-NAME.txt: the source is its own reference
#   chrome-NAME.html chromium --headless --no-sandbox --disable-gpu --no-pdf-header-footer --print-to-pdf
#   word-NAME.py     python3 word-NAME.py (from word-NAME.paragraphs), then
#                    soffice --headless --convert-to pdf word-NAME.docx
#   lua-NAME.tex     lualatex lua-NAME.tex
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
export SOURCE_DATE_EPOCH=1735689600

/usr/bin/soffice --headless "-env:UserInstallation=file://$work/lo" --convert-to pdf --outdir . lo-*.fodt >/dev/null

for src in word-*.py; do
    /usr/bin/python3 "$src" "${src%.py}.docx"
done
/usr/bin/soffice --headless "-env:UserInstallation=file://$work/lo" --convert-to pdf --outdir . word-*.docx >/dev/null

for src in lua-*.tex; do
    /usr/bin/lualatex -interaction=nonstopmode -halt-on-error -output-directory="$work" "$src" >/dev/null
    mv "$work/${src%.tex}.pdf" .
done

for src in xe-*.tex; do
    /usr/bin/xelatex -interaction=nonstopmode -halt-on-error -output-directory="$work" "$src" >/dev/null
    mv "$work/${src%.tex}.pdf" .
done

for src in cairo-*.txt; do
    align=left
    [[ $src == *-right.txt ]] && align=right
    /usr/bin/pango-view --no-display --font="DejaVu Sans 11" --width=420 --margin=40 --align=$align \
        --output="${src%.txt}.pdf" "$src"
done

for src in chrome-*.html; do
    /usr/bin/chromium --headless --no-sandbox --disable-gpu --no-pdf-header-footer \
        "--user-data-dir=$work/chromium" "--print-to-pdf=${src%.html}.pdf" "file://$PWD/$src" 2>/dev/null
done

du -sh .
