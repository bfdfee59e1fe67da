/*
 * Builds the Python snippets that the installer, its import probe and the local transcription runs
 * hand to the interpreter with "-c", and reads the probe's output. Each text that comes from a
 * caller, such as the model name or the language, enters the generated code only through
 * pythonStringLiteral, and every script that loads the model shares the one line from loadModel.
 * The functions hold no state.
 */
#include "localsetup/LocalSpeechProfile.h"

namespace LocalSpeechProfile {

namespace {
// Loads the model on the best device there is, in the precision that device does best.
QString loadModel(const QString& model) {
    // The line ends in a newline so that it joins the other pieces as a whole statement; device
    // and compute_type are left to the library to choose.
    return QStringLiteral("model = faster_whisper.WhisperModel(") + pythonStringLiteral(model) +
           QStringLiteral(", device='auto', compute_type='auto')\n");
}
} // namespace

QString engineName() {
    return QStringLiteral("faster-whisper");
}

QStringList pipPackages() {
    return {QStringLiteral("faster-whisper"), QStringLiteral("soundfile"), QStringLiteral("numpy")};
}

QString modelName() {
    return QStringLiteral("large-v3-turbo");
}

QString importProbe() {
    return QStringLiteral("import faster_whisper; print('ok')");
}

// Splits on '\n' and drops one trailing '\r', so the output "ok\r\n" gives the lines "ok" and ""
// and succeeds, while "not ok" or empty output gives false.
bool probeSucceeded(const QString& output) {
    for (QStringView line : QStringView(output).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line == QLatin1String("ok")) return true;
    }
    return false;
}

// With no language the script passes Python's None; with "en" it passes language='en'. The
// segments are joined with no separator between them.
QString transcribeScript(const std::optional<QString>& language, const QString& model) {
    const QString languageArgument = language ? pythonStringLiteral(*language) : QStringLiteral("None");
    return QStringLiteral("import faster_whisper, sys\n") + loadModel(model) +
           QStringLiteral("segments, info = model.transcribe(sys.argv[1], language=") + languageArgument +
           QStringLiteral(")\n"
                          "print(''.join(segment.text for segment in segments))");
}

// Writing sixteen thousand float32 zeros at 16000 Hz makes one second of silence. delete=False
// keeps the file after the with block so that it can be opened again by name. loadModel's line
// follows four spaces so that it sits inside the try block. list(segments) makes the transcription
// actually run, and the finally removes the file even when the loading fails, in which case
// MODEL_OK is never printed.
QString modelDownloadScript() {
    return QStringLiteral("import faster_whisper, numpy as np, os, tempfile, soundfile as sf\n"
                          "silence = np.zeros(16000, dtype=np.float32)\n"
                          "with tempfile.NamedTemporaryFile(suffix='.wav', delete=False) as f:\n"
                          "    sf.write(f.name, silence, 16000)\n"
                          "try:\n"
                          "    ") +
           loadModel(modelName()) +
           QStringLiteral("    segments, info = model.transcribe(f.name, language='en')\n"
                          "    list(segments)\n"
                          "finally:\n"
                          "    os.remove(f.name)\n"
                          "print('MODEL_OK')");
}

QString pythonStringLiteral(const QString& text) {
    QString out = QStringLiteral("'");
    for (const char32_t c : text.toUcs4()) {
        switch (c) {
        case U'\\':
            out += QStringLiteral("\\\\");
            break;
        case U'\'':
            out += QStringLiteral("\\'");
            break;
        case U'\n':
            out += QStringLiteral("\\n");
            break;
        case U'\r':
            out += QStringLiteral("\\r");
            break;
        case U'\t':
            out += QStringLiteral("\\t");
            break;
        default:
            // Only printable ASCII, 0x20 to 0x7e, passes through as it is; DEL and the other
            // control characters take the \x form.
            if (c >= 0x20 && c < 0x7f)
                out += QChar(char16_t(c));
            else if (c <= 0xff)
                out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
            else if (c <= 0xffff)
                out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
            else
                out += QStringLiteral("\\U%1").arg(uint(c), 8, 16, QLatin1Char('0'));
        }
    }
    return out + QLatin1Char('\'');
}

} // namespace LocalSpeechProfile
