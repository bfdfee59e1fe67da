#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A bash script standing in for an outside program. Every run records its
// argument list (in order, exactly) before the script's body runs; the body
// sees $CALLS (the number of earlier runs) and $FAKE_DIR (a folder of its own).
class FakeProgram {
  public:
    explicit FakeProgram(const QString& name, const QString& body = QString());
    QString path() const { return path_; }
    QString dir() const { return dir_.path(); }
    void setBody(const QString& body);
    QList<QStringList> calls() const;

  private:
    QTemporaryDir dir_;
    QString path_;
};
