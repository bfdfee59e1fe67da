// The listing (central directory) of a .docx package, read before anything is unpacked.
#include "FuzzSupport.h"
#include "filetranscription/DocxArchive.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes = FuzzSupport::bytes(data, size);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    DocxArchive::uncompressedSize(buffer, "word/document.xml");
    DocxArchive::uncompressedSize(buffer, QByteArray());
    return 0;
}
