#pragma once

#include "base/Http.h"
#include "engines/SpeechToText.h"
#include "engines/TextGeneration.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

// The providers table: the way in to the engines.
//
// A provider lives in two places. Its engine, a file pair in this folder
// (e.g. GroqSpeechToText.h/.cpp), holds its whole wire format: the path, the
// headers, the body, the reading of the reply and its failures (EngineError).
// Its row in Providers.cpp holds what the rest of the app knows of it: the id
// its setting stores, its label, the setting of its key and the page to get
// one, its model, its address, and how its engine is built. Services ask the
// table for the provider the settings select, build its engine from the row
// and hold it as the interface (SpeechToText, TextGeneration); they never
// name an engine class, and they put the engines' failures into their own
// words. Views read labels and key pages from the rows.
//
// Adding a provider (another cloud speech-to-text service, say) takes its
// engine pair, its row, its address in platform/Endpoints.h (where the tests
// point it at their server), a stub of its builder in the fuzz build's
// fuzz/FuzzEngineStubs.cpp and its test in tests/engines/tst_engines.cpp; a
// key of a new name also goes into AppSettings::keyNames(), where the
// keychain finds it. The services need nothing new: what differs between providers is
// said by the row (the key it needs, an interpreter it runs) or by the engine
// (its failures, as EngineError). The settings window, the wizard and the
// menu window offer one cloud and one local choice of each kind: the kind's
// first cloud row and its local row.

enum class EngineKind { SpeechToText, TextGeneration };

// What an engine is built from. An engine reads no setting: a service reads
// the key and the model and passes them in with its own timeouts.
struct EngineSetup {
    QString address; // the service, e.g. "https://api.example.com"; for a run here, its interpreter
    QByteArray key;  // empty for a provider that needs none
    QString model;
    HttpTimeouts timeouts; // how long each of its requests may take
};

// One engine a user can choose: the value stored in its setting ("sttProvider"
// or "polishProvider") and what views and services need to know about it.
struct Provider {
    QString id; // the stored value that selects it
    EngineKind kind;
    QString label;        // its short name ("Groq", "Local", "Claude", "Ollama")
    bool isLocal = false; // runs on this machine, needs no service key
    QString keySetting;   // the AppSettings key of its service key; empty when it needs none
    QUrl keyPage;         // where a user gets that key
    QString keyPageShort; // that page as a link shows it
    QString defaultModel; // the model used when nothing else names one
    // Where its engine is: the service's address or, for a run on this
    // machine, the interpreter of the app's own environment.
    QString (*address)() = nullptr;
    // Its address is a program that must be there (not a service to reach).
    bool runsInterpreter = false;
    // Builds its engine; only the builder of the row's kind is set.
    std::unique_ptr<SpeechToText> (*buildSpeechToText)(const EngineSetup&) = nullptr;
    std::unique_ptr<TextGeneration> (*buildTextGeneration)(const EngineSetup&) = nullptr;

    bool needsKey() const { return !keySetting.isEmpty(); }
    // The setup of its engine: its address and its default model, with the
    // key and the timeouts given.
    EngineSetup setup(QByteArray key, HttpTimeouts timeouts) const;
    // Its engine (a row of the other kind builds nothing).
    std::unique_ptr<SpeechToText> speechToText(const EngineSetup& setup) const;
    std::unique_ptr<TextGeneration> textGeneration(const EngineSetup& setup) const;
};

// A value a service sets apart for the cloud provider and for the one that
// runs on this machine (a wait, a wording), taken for the provider in use.
template <class T> struct PerPlace {
    T cloud;
    T local;
    const T& of(const Provider& p) const { return p.isLocal ? local : cloud; }
};

// The table of providers: the one place their ids are written.
namespace Providers {
// Every provider, the cloud one of each kind first.
const QList<Provider>& all();
QList<Provider> ofKind(EngineKind kind);
// Nothing for an id no provider has.
const Provider* find(const QString& id);
// The provider a stored setting selects: the one with exactly that id, and
// for any other value (empty, misspelt, another case) the kind's default.
const Provider& chosen(EngineKind kind, const QString& setting);
// The kind's cloud provider, which is also its default.
const Provider& cloudOf(EngineKind kind);
// The kind's provider that runs on this machine.
const Provider& localOf(EngineKind kind);
} // namespace Providers
