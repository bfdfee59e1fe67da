#pragma once

#include <QString>

// The two file-manager actions, "Brindlewave — Transcribe" and
// "Brindlewave — Transcribe & Summarize": a Nautilus script each and a KDE
// service menu each that runs that script. Every selected file becomes one
// brindlewave://<host>?path=<percent-encoded absolute path> request opened
// with xdg-open. Written once per workflow version.
namespace QuickActionInstaller {
inline const QString workflowVersion = QStringLiteral("2");
inline const QString transcribeName = QStringLiteral("Brindlewave — Transcribe");
inline const QString transcribeSummarizeName = QStringLiteral("Brindlewave — Transcribe & Summarize");

// ~/.local/share/nautilus/scripts and ~/.local/share/kio/servicemenus
// (under $XDG_DATA_HOME when set).
QString scriptsDir();
QString serviceMenusDir();

// The shell script of one action; host "transcribe" or "transcribe-summarize".
QString script(const QString& host);
QString transcribeScript();
QString transcribeSummarizeScript();
// The KDE service menu that runs the script at scriptPath on the selected files.
QString serviceMenu(const QString& name, const QString& scriptPath);

// Writes what is missing, and everything when the stored "quickActionVersion"
// differs from workflowVersion; stores the version. Failures are ignored.
void installIfNeeded();
} // namespace QuickActionInstaller
