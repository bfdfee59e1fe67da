#pragma once

#include <QLabel>
#include <QUrl>

// A caption-sized text link that opens its http(s) address with the desktop's browser.
class LinkLabel : public QLabel {
    Q_OBJECT
  public:
    LinkLabel(const QString& text, const QUrl& url, QWidget* parent = nullptr);
    QUrl url() const { return url_; }

  private:
    QUrl url_;
};
