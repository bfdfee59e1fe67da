#pragma once

#include "platform/ModuleRoot.h"

#include <QString>

#include <memory>

// The text of PDF documents, read by the module "pdf" (platform/linux/pdf),
// which alone links the PDF library: a process loads that library only when
// it reads its first PDF. Header-only, as the app and the module share nothing
// else; nothing is thrown across it.
class PdfDocument {
  public:
    struct Page {
        enum class Outcome {
            Read,    // `text` holds the page's text (empty for a page without text)
            Missing, // the document has no readable page at this index
            Failed,  // the library failed on the page
        };
        Outcome outcome = Outcome::Failed;
        QString text;
    };

    virtual ~PdfDocument() = default;
    virtual int pageCount() const = 0;
    // Page `index` (from 0) in reading order: the words of a line joined as
    // they are spaced and in the order they are written (right-to-left text
    // included), a line feed after each line but the page's last, an empty
    // line between runs of text read one after the other (as pdftotext
    // parts them), and a word split by a hyphen after a letter at a line end
    // joined with the next line of its block.
    virtual Page page(int index) const = 0;
    // Page `index` with each line as it is drawn across the page, right-to-left
    // runs included: a page without right-to-left letters reads so in page().
    virtual Page drawnPage(int index) const = 0;
};

class PdfText {
  public:
    struct Opened {
        enum class Outcome {
            Opened,     // `document` is set
            Unreadable, // not a PDF, damaged, or the library failed on it
            Locked,     // needs a password
        };
        Outcome outcome = Outcome::Unreadable;
        std::unique_ptr<PdfDocument> document;
    };

    virtual ~PdfText() = default;
    // Safe from any thread; each document is used by one thread at a time.
    virtual Opened open(const QString& path) const = 0;

    // The module's file is lib<moduleName>.so.
    static constexpr const char* moduleName = "pdf";
};

using PdfTextModule = ModuleRoot<PdfText>;
#define BRINDLEWAVE_PDF_TEXT_IID "org.brindlewave.PdfText/2"
Q_DECLARE_INTERFACE(PdfTextModule, BRINDLEWAVE_PDF_TEXT_IID)
