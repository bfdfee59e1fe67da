#pragma once

#include "platform/PdfText.h"

// PDF text through poppler-qt6.
class PopplerPdfText : public PdfText {
  public:
    Opened open(const QString& path) const override;
};
