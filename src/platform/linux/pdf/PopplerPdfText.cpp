#include "platform/linux/pdf/PopplerPdfText.h"

#include "platform/linux/pdf/PageText.h"

#include <Error.h>
#include <ErrorCodes.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <TextOutputDev.h>
#include <goo/GooString.h>

#include <QFile>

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

class PopplerPdfDocument : public PdfDocument {
  public:
    explicit PopplerPdfDocument(std::unique_ptr<PDFDoc> doc) : doc_(std::move(doc)) {}
    int pageCount() const override { return doc_->getNumPages(); }
    Page page(int index) const override {
        try {
            if (index < 0 || index >= doc_->getNumPages()) return {Page::Outcome::Missing, QString()};
            const ::Page* page = doc_->getPage(index + 1);
            if (!page || !page->isOk()) return {Page::Outcome::Missing, QString()};
            TextOutputDev out(nullptr, false, 0, false, false);
            if (!out.isOk()) return {Page::Outcome::Failed, QString()};
            // The whole page as shown: rotated, and from the corner of its crop box.
            doc_->displayPageSlice(&out, index + 1, 72, 72, 0, false, false, false, -1, -1, -1, -1);
            const std::unique_ptr<TextPage, void (*)(TextPage*)> text(out.takeText(),
                                                                      [](TextPage* t) { t->decRefCnt(); });
            return {Page::Outcome::Read, pageText(*text)};
        } catch (...) {
            return {Page::Outcome::Failed, QString()};
        }
    }

  private:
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
