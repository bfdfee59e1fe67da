/*
 * Shows a rich-text label whose only anchor has a placeholder href. On activation the href is
 * ignored and the stored url_ is opened through the platform's Workspace, but only when its scheme
 * is http or https.
 */
#include "ui/LinkLabel.h"

#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "ui/ViewStyle.h"

LinkLabel::LinkLabel(const QString& text, const QUrl& url, QWidget* parent) : QLabel(parent), url_(url) {
    setFont(ViewStyle::font(ViewStyle::captionSize));
    setTextFormat(Qt::RichText);
    // Escaping makes characters like < and & show literally rather than as markup.
    setText(QStringLiteral("<a href=\"link\">%1</a>").arg(text.toHtmlEscaped()));
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // With this off, Qt does not try to open the placeholder href; the handler below opens url_
    // itself.
    setOpenExternalLinks(false);
    setCursor(Qt::PointingHandCursor);
    setToolTip(url.toString());
    connect(this, &QLabel::linkActivated, this, [this] {
        const QString scheme = url_.scheme();
        // Any other scheme, including an empty one, does nothing.
        if (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
            Platform::get<Workspace>().openUrl(url_);
    });
}
