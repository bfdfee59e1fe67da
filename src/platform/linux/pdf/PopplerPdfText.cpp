#include "platform/linux/pdf/PopplerPdfText.h"

#include <poppler-qt6.h>

#include <vector>

namespace {

// A page's text in reading order (column after column), as pdftotext gives it
// by default. The whole page as shown counts: rotated, and from the corner of
// its crop box.
QString readingOrderText(const Poppler::Page& page) {
    QString text;
    const std::vector<std::unique_ptr<Poppler::TextBox>> words = page.textList();
    for (size_t i = 0; i < words.size(); ++i) {
        const Poppler::TextBox& word = *words[i];
        const QString t = word.text();
        if (word.nextWord()) {
            text += t;
            if (word.hasSpaceAfter()) text += QLatin1Char(' ');
        } else if (t.endsWith(QLatin1Char('-')) && i + 1 < words.size()) {
            text += t.chopped(1);
        } else {
            text += t;
            if (i + 1 < words.size()) text += QLatin1Char('\n');
        }
    }
    return text;
}

class PopplerPdfDocument : public PdfDocument {
  public:
    explicit PopplerPdfDocument(std::unique_ptr<Poppler::Document> doc) : doc_(std::move(doc)) {}
    int pageCount() const override { return doc_->numPages(); }
    Page page(int index) const override {
        try {
            const std::unique_ptr<Poppler::Page> page = doc_->page(index);
            if (!page) return {Page::Outcome::Missing, QString()};
            return {Page::Outcome::Read, readingOrderText(*page)};
        } catch (...) {
            return {Page::Outcome::Failed, QString()};
        }
    }

  private:
    std::unique_ptr<Poppler::Document> doc_;
};

} // namespace

PdfText::Opened PopplerPdfText::open(const QString& path) const {
    try {
        std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
        if (!doc) return {Opened::Outcome::Unreadable, nullptr};
        if (doc->isLocked()) return {Opened::Outcome::Locked, nullptr};
        return {Opened::Outcome::Opened, std::make_unique<PopplerPdfDocument>(std::move(doc))};
    } catch (...) {
        return {Opened::Outcome::Unreadable, nullptr};
    }
}
