// Placeholder until the stores land; removed with them.
#include "core/PolishModeManager.h"
#include "core/TranscriptionHistory.h"

PolishModeManager::PolishModeManager(const QString& path, QObject* parent) : QObject(parent), path_(path) {}
TranscriptionHistory::TranscriptionHistory(const QString& path, QObject* parent)
    : QObject(parent), path_(path) {}
