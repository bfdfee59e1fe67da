#pragma once

#include <QString>
#include <QStringList>

// Service addresses and fixed program paths, in one place. The shipped app
// never changes them; tests point them at the local test server and at fake
// programs.
struct Endpoints {
    QString groq = QStringLiteral("https://api.groq.com");
    QString anthropic = QStringLiteral("https://api.anthropic.com");
    QString brave = QStringLiteral("https://api.search.brave.com");
    QString ollama = QStringLiteral("http://127.0.0.1:11434");
    QString ollamaDownload = QStringLiteral("https://ollama.com");
    // The maker's update feed and home page have no host yet: an empty feed
    // address turns the update check off.
    QString updateFeed;
    QString homePage;

    QString ffmpeg = QStringLiteral("/usr/bin/ffmpeg");
    QString ffprobe = QStringLiteral("/usr/bin/ffprobe");
    QString unzip = QStringLiteral("/usr/bin/unzip");
    QString xdotool = QStringLiteral("/usr/bin/xdotool");
    // Interpreter candidates, first existing one wins.
    QStringList pythonCandidates = {QStringLiteral("/usr/local/bin/python3"),
                                    QStringLiteral("/usr/bin/python3")};

    static Endpoints& get() {
        static Endpoints e;
        return e;
    }
};
