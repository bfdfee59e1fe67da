#pragma once

#include "Deferred.h"
#include "core/AppStateServices.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class FakeClock;

// Fakes of everything AppState reaches through AppStateServices. Calls are
// written to `events`; the transcriber, polisher and search answer when the
// test resolves their Deferred, or at once when an automatic answer is set.
class FakeAppServices {
  public:
    explicit FakeAppServices(FakeClock* clock = nullptr) : clock_(clock) {}
    AppStateServices services();

    // Recorder
    bool recorderStarts = true;
    bool recording = false;
    bool handsFree = false;
    QByteArray wav = QByteArray("RIFF") + QByteArray(40, '\0') + QByteArray(64, '\x01'); // 16 samples

    struct TranscribeCall {
        QByteArray wav;
        std::optional<QString> language;
        Deferred<QString> answer;
    };
    struct PolishCall {
        QString text;
        PolishMode mode;
        Deferred<QString> answer;
    };
    struct SearchCall {
        QString query;
        Deferred<SearchResult> answer;
    };
    QList<TranscribeCall> transcribeCalls;
    QList<PolishCall> polishCalls;
    QList<SearchCall> searchCalls;
    std::optional<QString> autoTranscript;
    // Answers every polish at once; may throw to fail it.
    std::function<QString(const QString& text, const PolishMode& mode)> autoPolish;

    QList<PolishMode> modes = PolishMode::builtIn();
    QString frontmost;

    int connectionsPrepared = 0;
    QStringList events;         // "dim", "overlay show", "paste <text>", "panel error <message>", ...
    QList<double> overlayHides; // clock time of each hide
    QStringList pasted;
    struct HistoryAdd {
        QString raw, polished, mode;
        double duration;
    };
    QList<HistoryAdd> history;
    SearchPanelState panelState;

  private:
    QCoro::Task<QString> transcribe(QByteArray wav, std::optional<QString> language);
    QCoro::Task<QString> polish(QString text, PolishMode mode);
    QCoro::Task<SearchResult> search(QString query);
    double now() const;
    FakeClock* clock_;
};
