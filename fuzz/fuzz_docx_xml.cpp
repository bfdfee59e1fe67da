// The Word document part ("word/document.xml") as read by the file job.
#include "FuzzSupport.h"
#include "filetranscription/DocxXMLParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DocxXMLParser parser;
    parser.parse(FuzzSupport::bytes(data, size));
    FUZZ_CHECK(parser.text().size() <= DocxXMLParser::maxTextLength);
    return 0;
}
