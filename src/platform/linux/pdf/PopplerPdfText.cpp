#include "platform/linux/pdf/PopplerPdfText.h"

#include "platform/linux/pdf/PageText.h"

#include <Error.h>
#include <ErrorCodes.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <TextOutputDev.h>
#include <goo/GooString.h>

#include <QChar>
#include <QFile>

#include <algorithm>

#include <mutex>

namespace {

// The library's settings, made once for the process; its messages about
// damaged files are not ours to print.
void prepareLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        globalParams = std::make_unique<GlobalParams>();
        setErrorCallback([](ErrorCategory, Goffset, const char*) {});
    });
}

// Poppler places the characters of one glyph side by side in the order the
// font maps them (a lam-alef ligature gives lam, then alef). A glyph of
// right-to-left letters is drawn in a run that reads from the right, and its
// letters are handed over in that drawing order too, so that turning the run
// round puts them back in their written order with the run's other glyphs.
class GlyphTextOutputDev : public TextOutputDev {
  public:
    GlyphTextOutputDev() : TextOutputDev(nullptr, false, 0, false, false) {}
    void drawChar(GfxState* state, double x, double y, double dx, double dy, double originX, double originY,
                  CharCode c, int nBytes, const Unicode* u, int uLen) override {
        if (uLen > 1 && uLen <= 16 && rightToLeftLetters(u, uLen)) {
            Unicode drawn[16];
            std::reverse_copy(u, u + uLen, drawn);
            TextOutputDev::drawChar(state, x, y, dx, dy, originX, originY, c, nBytes, drawn, uLen);
            return;
        }
        TextOutputDev::drawChar(state, x, y, dx, dy, originX, originY, c, nBytes, u, uLen);
    }

  private:
    // Right-to-left letters, with the marks over them.
    static bool rightToLeftLetters(const Unicode* u, int uLen) {
        bool letter = false;
        for (int i = 0; i < uLen; ++i) {
            switch (QChar::direction(char32_t(u[i]))) {
            case QChar::DirR:
            case QChar::DirAL:
                letter = true;
                break;
            case QChar::DirNSM:
                break;
            default:
                return false;
            }
        }
        return letter;
    }
};

class PopplerPdfDocument : public PdfDocument {
  public:
    explicit PopplerPdfDocument(std::unique_ptr<PDFDoc> doc) : doc_(std::move(doc)) {}
    int pageCount() const override { return doc_->getNumPages(); }
    Page page(int index) const override { return read(index, LineOrder::Written); }
    Page drawnPage(int index) const override { return read(index, LineOrder::Drawn); }

  private:
    Page read(int index, LineOrder order) const {
        try {
            if (index < 0 || index >= doc_->getNumPages()) return {Page::Outcome::Missing, QString()};
            const ::Page* page = doc_->getPage(index + 1);
            if (!page || !page->isOk()) return {Page::Outcome::Missing, QString()};
            GlyphTextOutputDev out;
            if (!out.isOk()) return {Page::Outcome::Failed, QString()};
            // The whole page as shown: rotated, and from the corner of its crop box.
            doc_->displayPageSlice(&out, index + 1, 72, 72, 0, false, false, false, -1, -1, -1, -1);
            const std::unique_ptr<TextPage, void (*)(TextPage*)> text(out.takeText(),
                                                                      [](TextPage* t) { t->decRefCnt(); });
            return {Page::Outcome::Read, pageText(*text, order)};
        } catch (...) {
            return {Page::Outcome::Failed, QString()};
        }
    }

    std::unique_ptr<PDFDoc> doc_;
};

} // namespace

PdfText::Opened PopplerPdfText::open(const QString& path) const {
    try {
        prepareLibrary();
        auto doc =
            std::make_unique<PDFDoc>(std::make_unique<GooString>(QFile::encodeName(path).toStdString()));
        if (!doc->isOk())
            return {doc->getErrorCode() == errEncrypted ? Opened::Outcome::Locked
                                                        : Opened::Outcome::Unreadable,
                    nullptr};
        return {Opened::Outcome::Opened, std::make_unique<PopplerPdfDocument>(std::move(doc))};
    } catch (...) {
        return {Opened::Outcome::Unreadable, nullptr};
    }
}
