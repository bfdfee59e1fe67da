#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Servers of the test's own, so desktop tests running side by side never
// share key presses, clipboards or volumes. Start them before QApplication.

// An Xvfb on a display number it picks itself.
class PrivateXServer {
  public:
    ~PrivateXServer();
    // With `maxClients` (a power of two, 64 at least), the server takes that
    // many clients at once; else its default number.
    bool start(int maxClients = 0);
    void stop();
    QString display() const { return display_; }

  private:
    QProcess process_;
    QString display_;
};

// A window manager (openbox, with four workspaces) on a display of the
// test's own: it sets the active window, focuses new windows, keeps
// full-screen windows above others and switches workspaces.
class PrivateWindowManager {
  public:
    ~PrivateWindowManager();
    // Returns once the manager has taken the display.
    bool start(const QString& display);
    void stop();

  private:
    QTemporaryDir home_;
    QProcess process_;
};

// A PulseAudio server with a null sink "test", reachable at server().
class PrivatePulseServer {
  public:
    ~PrivatePulseServer();
    bool start();
    void stop();
    QString server() const { return QStringLiteral("unix:") + dir_.path() + QStringLiteral("/native"); }
    // Runs pactl against this server; returns its exit code (-1 when it did not run).
    int pactl(const QStringList& args, QString* output = nullptr) const;
    // The raw channel volumes of a sink (empty when it cannot be read).
    QList<quint32> sinkVolume(const QString& sink = QStringLiteral("test")) const;
    // Starts paplay of a file into the sink, without waiting.
    QProcess* play(const QString& file, const QString& sink = QStringLiteral("test"),
                   QObject* parent = nullptr) const;
    QProcessEnvironment environment() const;
    // A null sink renders in two-second blocks until some client asks for
    // less: keeps a low-latency recording of the source open so capture
    // starts as fast as it would from a real microphone.
    bool keepLowLatency(const QString& source);
    // The usual set-up of a test process: the server started, a virtual
    // microphone "mic" on the monitor of `micSink` (a null sink of its own
    // unless it is "test"), "mic" and "test" the defaults, the microphone kept at
    // low latency, and PULSE_SERVER set for this process. Writes what failed.
    bool startWithMicrophone(const QString& micSink = QStringLiteral("test"));

  private:
    QTemporaryDir dir_;
    QProcess process_;
    QProcess keeper_;
};

// A session bus of the test's own (a dbus-daemon in a folder of its own). With
// `activation`, names are started from the system's service files (a keyring's
// prompter, say) in the environment given; without, a name nobody owns stays
// unowned. Processes started through it get `env`: give them a private HOME.
class PrivateSessionBus {
  public:
    ~PrivateSessionBus();
    bool start(bool activation = false,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
    void stop();
    QString address() const { return address_; }

  private:
    QTemporaryDir dir_;
    QProcess process_;
    QString address_;
};

// gnome-keyring's Secret Service on a bus of the test's own, in a home of its
// own, with its "login" keyring (the default collection) unlocked with the
// password password(). Returns from start() once the service owns its name.
class PrivateKeyring {
  public:
    ~PrivateKeyring();
    bool start(const QString& busAddress,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
    void stop();
    static QString password() { return QStringLiteral("pw"); }

  private:
    QTemporaryDir home_;
    QProcess process_;
};
