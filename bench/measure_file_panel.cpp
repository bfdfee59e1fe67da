// The file panel's cost for long texts, in the real job and panel (offscreen,
// the tests' fake platform, the two services on a local server):
//   measure_file_panel summary   a 7.9 MB Markdown summary reply that ends: the
//                                process's peak memory, its CPU seconds, and the
//                                longest time the event loop went without turning,
//                                from the job's start until the Summary tab,
//                                clicked, has painted
//   measure_file_panel paragraph the same with the summary in one paragraph (no
//                                line break in it)
//   measure_file_panel links     100 jobs for distinct made-up 64 KB paths (and
//                                100 for short ones), the panel painted in each:
//                                CPU seconds per link (getrusage)
// Not a test: prints figures. Run it from a Release build.
#include "FakePlatform.h"
#include "FakeProgram.h"
#include "LocalHttpServer.h"
#include "PrivateHome.h"
#include "core/AppSettings.h"
#include "filetranscription/FileTranscriptionManager.h"
#include "platform/Endpoints.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>

#include <sys/resource.h>

#include <cstdio>

namespace {
using State = FileTranscriptionManager::State;

QString status(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field)) return QString::fromLatin1(line.mid(int(qstrlen(field)))).simplified();
    return QStringLiteral("?");
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

QByteArray claudeAnswer(const QString& text) {
    return QJsonDocument(QJsonObject{{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}}})
        .toJson(QJsonDocument::Compact);
}

// A summary as a model writes one, headings, emphasis, links and lists, made
// as long as fits a reply of `replyBytes`; in one paragraph, its line breaks
// are spaces.
QString longSummary(qsizetype replyBytes, bool oneParagraph) {
    QString text;
    qsizetype escaped = 0; // the reply is the text with its line breaks escaped, and a few bytes around it
    for (int i = 0; escaped < replyBytes - 400; ++i) {
        const QString piece =
            QStringLiteral("## Section %1\n\nThe speaker talks about **topic %1** and *its details*, "
                           "with a [reference](https://example.com/%1) and `a term`.\n\n"
                           "- a first point about %1\n- a second point with more words in it\n"
                           "- a third point\n\n")
                .arg(i);
        text += oneParagraph ? QString(piece).replace(QLatin1Char('\n'), QLatin1Char(' ')) : piece;
        escaped += piece.size() + (oneParagraph ? 0 : piece.count(QLatin1Char('\n')));
    }
    return text + QStringLiteral("The end.");
}

// Notes the longest time between two turns of the event loop.
class LoopWatch : public QObject {
  public:
    LoopWatch() {
        connect(&tick_, &QTimer::timeout, this, [this] { longest_ = std::max(longest_, since_.restart()); });
        tick_.start(5);
        since_.start();
    }
    qint64 longestMs() const { return longest_; }

  private:
    QTimer tick_;
    QElapsedTimer since_;
    qint64 longest_ = 0;
};

struct Services {
    QTemporaryDir files;
    LocalHttpServer groq, claude;
    FakeProgram ffmpeg{QStringLiteral("ffmpeg"), QStringLiteral("echo mp3 > \"${@: -1}\"")};
    FakeProgram python{QStringLiteral("python3"), QStringLiteral("exit 2")};
    Services() {
        Endpoints::get().groq = groq.url();
        Endpoints::get().anthropic = claude.url();
        Endpoints::get().ffmpeg = ffmpeg.path();
        Endpoints::get().pythonCandidates = {python.path()};
        AppSettings& settings = AppSettings::shared();
        settings.setSttProvider(QStringLiteral("groq"));
        settings.setGroqApiKey(QStringLiteral("gsk"));
        settings.setPolishProvider(QStringLiteral("anthropic"));
        settings.setAnthropicApiKey(QStringLiteral("sk-ant"));
    }
    QString source(const QString& name) {
        QFile f(files.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write("media");
        return f.fileName();
    }
};

int summary(bool oneParagraph) {
    Services services;
    const QString text = longSummary(7900 * 1000, oneParagraph);
    const QByteArray reply = claudeAnswer(text);
    std::printf("summary: %lld characters, a reply of %lld bytes\n", qlonglong(text.size()),
                qlonglong(reply.size()));
    std::printf("before the job: VmHWM %s, VmRSS %s\n", qPrintable(status("VmHWM:")),
                qPrintable(status("VmRSS:")));
    FileTranscriptionManager manager;
    services.groq.enqueue({200, "a transcript"});
    services.claude.enqueue(LocalHttpResponse::json(200, reply));
    LoopWatch watch;
    QElapsedTimer job;
    job.start();
    manager.processFile(services.source(QStringLiteral("talk.m4a")));
    if (!QTest::qWaitFor([&] { return manager.state().kind == State::Kind::Ready; }, 600000)) return 1;
    std::printf("summary shown: %lld characters (%s)\n", qlonglong(manager.state().summary.size()),
                qPrintable(manager.state().transcript.left(80)));
    std::printf("ready after %lld ms: VmHWM %s, longest event-loop stall %lld ms\n", job.elapsed(),
                qPrintable(status("VmHWM:")), watch.longestMs());
    auto* tab = manager.panel()->findChild<QToolButton*>(QStringLiteral("tab_summary"));
    LoopWatch afterClick;
    QElapsedTimer click;
    click.start();
    tab->click();
    manager.panel()->repaint();
    const qint64 shown = click.elapsed();
    // The whole text in the tab's widget, however it gets there.
    auto holdsAll = [&] {
        const QList<QPlainTextEdit*> plain = manager.panel()->findChildren<QPlainTextEdit*>();
        for (QPlainTextEdit* e : plain)
            if (e->isVisible() && e->document()->lastBlock().text().endsWith(QStringLiteral("end.")))
                return true;
        auto* styled = manager.panel()->findChild<QTextBrowser*>(QStringLiteral("summaryText"));
        return styled->isVisible() &&
               styled->document()->lastBlock().text().endsWith(QStringLiteral("The end."));
    };
    const bool all = QTest::qWaitFor(holdsAll, 3600000);
    const qint64 filled = click.elapsed();
    manager.panel()->repaint();
    std::printf("Summary tab clicked and painted in %lld ms; the whole text in it after %lld ms (%s), "
                "longest stall since the click %lld ms; VmHWM %s, VmRSS %s; CPU %.1f s\n",
                shown, filled, all ? "yes" : "no", afterClick.longestMs(), qPrintable(status("VmHWM:")),
                qPrintable(status("VmRSS:")), cpuSeconds());
    return 0;
}

double cpuPerLink(FileTranscriptionManager& manager, qsizetype length, int count) {
    const double start = cpuSeconds();
    for (int i = 0; i < count; ++i) {
        QString path = QStringLiteral("/nowhere/%1-").arg(i);
        path += QString(length - path.size() - 4, QLatin1Char('x')) + QStringLiteral(".m4a");
        manager.processFile(path);
        manager.panel()->repaint();
        if (!QTest::qWaitFor([&] { return manager.state().kind == State::Kind::Ready; }, 60000)) return -1;
        manager.panel()->repaint();
    }
    return (cpuSeconds() - start) / count;
}

int links() {
    Services services;
    FileTranscriptionManager manager;
    const double shortPaths = cpuPerLink(manager, 40, 100);
    const double longPaths = cpuPerLink(manager, 64 * 1024, 100);
    std::printf("CPU per link: %.1f ms for a 64 KB path, %.1f ms for a short one\n", longPaths * 1000,
                shortPaths * 1000);
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir home;
    usePrivateHome(home.path());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FakePlatform fake;
    const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (what == QLatin1String("summary")) return summary(false);
    if (what == QLatin1String("paragraph")) return summary(true);
    if (what == QLatin1String("links")) return links();
    std::fprintf(stderr, "usage: measure_file_panel summary|paragraph|links\n");
    return 2;
}
