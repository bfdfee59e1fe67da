#include "platform/PdfText.h"
#include "platform/linux/pdf/PopplerPdfText.h"

// The module's root object. Qt's plugin loader reads the interface id and the
// Qt build from the file's metadata and refuses a mismatch before mapping it.
class PdfModuleRoot : public QObject, public PdfTextModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID BRINDLEWAVE_PDF_TEXT_IID)
    Q_INTERFACES(PdfTextModule)
  public:
    PdfText* object() override {
        // Never destroyed: a read may still be under way on a worker as the app quits.
        static PopplerPdfText* const reader = new PopplerPdfText();
        return reader;
    }
};

#include "PdfModuleRoot.moc"
