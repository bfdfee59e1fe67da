#pragma once

#include <QString>
#include <QStringList>

#ifndef BRINDLEWAVE_UPDATE_FEED
#define BRINDLEWAVE_UPDATE_FEED ""
#endif
#ifndef BRINDLEWAVE_HOME_PAGE
#define BRINDLEWAVE_HOME_PAGE ""
#endif

// Service addresses and fixed program paths, in one place. The shipped app
// never changes them; tests point them at the local test server and at fake
// programs.
struct Endpoints {
    QString groq = QStringLiteral("https://api.groq.com");
    QString anthropic = QStringLiteral("https://api.anthropic.com");
    QString brave = QStringLiteral("https://api.search.brave.com");
    QString ollama = QStringLiteral("http://127.0.0.1:11434");
    // The Ollama project's release downloads: "<releases>/latest/download/<archive>"
    // redirects to "<releases>/download/<tag>/<archive>", beside which the
    // release publishes "sha256sum.txt".
    QString ollamaReleases = QStringLiteral("https://github.com/ollama/ollama/releases");
    // The maker's update feed (its "latest.json") and home page are build
    // settings; an empty feed address turns the update check off.
    QString updateFeed = QStringLiteral(BRINDLEWAVE_UPDATE_FEED);
    QString homePage = QStringLiteral(BRINDLEWAVE_HOME_PAGE);

    QString ffmpeg = QStringLiteral("/usr/bin/ffmpeg");
    QString ffprobe = QStringLiteral("/usr/bin/ffprobe");
    QString unzip = QStringLiteral("/usr/bin/unzip");
    QString tar = QStringLiteral("/usr/bin/tar");
    QString xdotool = QStringLiteral("/usr/bin/xdotool");
    QString xdgMime = QStringLiteral("/usr/bin/xdg-mime");
    // Interpreter candidates, first existing one wins.
    QStringList pythonCandidates = {QStringLiteral("/usr/local/bin/python3"),
                                    QStringLiteral("/usr/bin/python3")};
    // Ollama programs installed system-wide; the app's own copy in its
    // application-support folder is tried after them.
    QStringList ollamaPrograms = {QStringLiteral("/usr/local/bin/ollama"), QStringLiteral("/usr/bin/ollama")};

    static Endpoints& get() {
        static Endpoints e;
        return e;
    }
};
