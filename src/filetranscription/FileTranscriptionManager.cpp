#include "filetranscription/FileTranscriptionManager.h"
#include "base/MainThread.h"

#include "base/Log.h"
#include "base/ServiceError.h"
#include "core/SoundFeedback.h"
#include "filetranscription/FileTranscriptionService.h"
#include "filetranscription/FileTranscriptionView.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "ui/FocusedScreen.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

FileTranscriptionManager& FileTranscriptionManager::shared() {
    static FileTranscriptionManager* instance = new FileTranscriptionManager();
    return *instance;
}

FileTranscriptionManager::FileTranscriptionManager(QObject* parent) : QObject(parent) {
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { quitting_ = true; });
}

FileTranscriptionManager::~FileTranscriptionManager() {
    delete panel_;
}

void FileTranscriptionManager::setState(const State& s) {
    state_ = s;
    emit stateChanged();
}

void FileTranscriptionManager::appendChat(const ChatMessage& m) {
    chat_.append(m);
    emit chatMessagesChanged();
}

void FileTranscriptionManager::processFile(const QString& path) {
    // One job at a time (several files arrive at once from the file manager):
    // the others wait their turn, so each gets its own log lines, sounds,
    // transcript file and summary, and the panel shows the running one.
    waiting_.append(path);
    if (!running_) startNext();
}

QCoro::Task<> FileTranscriptionManager::startNext() {
    running_ = true;
    // Jobs that end at once (links to files that are not there, handed over
    // nonstop, one after another or all together) start at a person's pace.
    const double wait = starts_.wait(Platform::get<Clock>().now());
    if (wait > 0 && !co_await Platform::get<Clock>().sleepWithin(this, wait)) co_return;
    startJob(waiting_.takeFirst());
}

void FileTranscriptionManager::startJob(const QString& path) {
    starts_.take(Platform::get<Clock>().now());
    ++job_;
    setState(State::transcribing(QFileInfo(path).fileName()));
    chat_.clear();
    emit chatMessagesChanged();
    // Questions wait for this file's transcript rather than going to the last one.
    currentTranscript_.clear();
    show();
    // The job starts from the event loop, after the panel is on screen.
    MainThread::post(this, [this, path] { runJob(path); });
}

QCoro::Task<> FileTranscriptionManager::runJob(QString path) {
    co_await runSteps(path);
    running_ = false;
    if (!waiting_.isEmpty() && !quitting_) startNext();
}

QCoro::Task<> FileTranscriptionManager::runSteps(QString path) {
    auto& service = FileTranscriptionService::shared();
    QCoro::Task<QString> transcribing = service.transcribe(path);
    const std::optional<QString> transcript =
        co_await orFail(std::move(transcribing), path, QString(), QString());
    if (!transcript) co_return;
    // A transcript that could not be written stays in the panel to copy, which says so.
    const QString notSaved = service.saveTranscript(path, *transcript).value_or(QString());
    currentTranscript_ = *transcript;
    setState(State::summarizing());

    QCoro::Task<QString> summarizing = service.summarize(*transcript);
    const std::optional<QString> summary =
        co_await orFail(std::move(summarizing), path, notSaved, *transcript);
    if (!summary) co_return;
    SoundFeedback::done();
    setState(State::ready(*transcript, *summary, path, notSaved));
}

QCoro::Task<std::optional<QString>> FileTranscriptionManager::orFail(QCoro::Task<QString> step, QString path,
                                                                     QString notSaved, QString transcript) {
    std::exception_ptr error;
    try {
        QString text = co_await std::move(step);
        co_return text;
    } catch (...) {
        error = std::current_exception();
    }
    if (quitting_) co_return std::nullopt;
    const FailureText f = describeFailure(error);
    fail(f.diagnostic, f.description, path, notSaved, transcript);
    co_return std::nullopt;
}

void FileTranscriptionManager::fail(const QString& diagnostic, const QString& description,
                                    const QString& path, const QString& notSaved, const QString& transcript) {
    failed_.write(diagnostic, Platform::get<Clock>().now());
    SoundFeedback::error();
    // A transcript on disk gives its place to the error; one that could not be
    // written is nowhere else, so it stays and the failure is told beside it.
    if (!notSaved.isEmpty()) {
        setState(State::ready(transcript, QString(), path, notSaved, description));
        return;
    }
    setState(State::ready(QStringLiteral("Error: ") + description, QString(), path, notSaved));
}

void FileTranscriptionManager::askQuestion(const QString& question) {
    if (currentTranscript_.isEmpty()) return;
    appendChat({QStringLiteral("user"), question});
    MainThread::post(this, [this, question, transcript = currentTranscript_, job = job_] {
        runQuestion(question, transcript, job);
    });
}

QCoro::Task<> FileTranscriptionManager::runQuestion(QString question, QString transcript, quint64 job) {
    QString answer;
    try {
        answer = co_await FileTranscriptionService::shared().askQuestion(transcript, question);
    } catch (...) {
        const FailureText f = describeFailure(std::current_exception());
        Log::write(QStringLiteral("File question error: ") + f.diagnostic);
        answer = QStringLiteral("Error: ") + f.description;
    }
    // A new job emptied the chat meanwhile: the answer belongs to the old file.
    if (job != job_) co_return;
    appendChat({QStringLiteral("assistant"), answer});
}

void FileTranscriptionManager::show() {
    if (!panel_) {
        auto* panel = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                               Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint |
                                               Qt::WindowStaysOnTopHint);
        panel->setObjectName(QStringLiteral("fileTranscriptionPanel"));
        panel->setWindowTitle(QStringLiteral("Brindlewave — File Transcription"));
        auto* layout = new QVBoxLayout(panel);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new FileTranscriptionView(*this, panel), 0, Qt::AlignCenter);
        panel->resize(650, 550);
        panel_ = panel;
    }
    QScreen* screen = FocusedScreen::find();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // Centred across; the bottom edge 200 below the middle of the free area.
    const int frameHeight = panel_->frameGeometry().height();
    panel_->move(area.x() + area.width() / 2 - 325, area.y() + area.height() / 2 + 200 - frameHeight);
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
}

void FileTranscriptionManager::hide() {
    if (panel_) panel_->hide();
    setState(State::hidden());
}
