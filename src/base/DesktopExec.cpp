#include "base/DesktopExec.h"

namespace DesktopExec {

QString quoteArgument(const QString& arg) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needs = arg.isEmpty();
    for (QChar c : arg)
        if (reserved.contains(c)) needs = true;
    QString out;
    if (!needs) {
        out = arg;
    } else {
        out = QStringLiteral("\"");
        for (QChar c : arg) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') out += u'\\';
            out += c;
        }
        out += u'"';
    }
    // The desktop-entry string escape applies on top of Exec quoting,
    // and a literal percent sign is written twice.
    out.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    out.replace(QStringLiteral("\n"), QStringLiteral("\\n"));
    out.replace(QStringLiteral("\t"), QStringLiteral("\\t"));
    out.replace(QStringLiteral("\r"), QStringLiteral("\\r"));
    out.replace(QStringLiteral("%"), QStringLiteral("%%"));
    return out;
}

} // namespace DesktopExec
