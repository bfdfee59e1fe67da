#pragma once

#include "platform/PdfText.h"

// PDF text through poppler and its text layout.
class PopplerPdfText : public PdfText {
  public:
    Opened open(const QString& path) const override;
};
