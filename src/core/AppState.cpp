#include "core/AppState.h"

AppState& AppState::shared() {
    static AppState* instance = new AppState();
    return *instance;
}

void AppState::setStatus(const Status& s) {
    if (status_ == s) return;
    status_ = s;
    emit statusChanged();
}

QString AppState::statusText() const {
    using K = Status::Kind;
    switch (status_.kind) {
    case K::Loading: return QStringLiteral("Loading...");
    case K::Ready: return QStringLiteral("Ready — hold your hotkey to dictate");
    case K::Recording: return QStringLiteral("Recording...");
    case K::Transcribing: return QStringLiteral("Transcribing...");
    case K::Polishing: return QStringLiteral("Polishing...");
    case K::Done:
        return QStringLiteral("✅ %1 words in %2s").arg(status_.wordCount).arg(QString::asprintf("%.1f", status_.duration));
    case K::Error: return QStringLiteral("⚠️ ") + status_.message;
    }
    return QString();
}

void AppState::startRecording() {}
void AppState::stopAndProcess() {}
void AppState::cancelRecording() {}
