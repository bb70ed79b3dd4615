/*
 * Turns message text into a rich text label with clickable links and sizes it to its longest line.
 * `html` escapes the plain runs and stores each matched link percent-encoded in its anchor; the
 * click handler decodes it and passes it through `target`, which lets only web addresses reach the
 * launcher. The measured size is cached in `natural_` and dropped when the font or style changes.
 */
#include "presentation/widgets/message_bubble/linkified_text.h"

#include <QEvent>
#include <QStringList>
#include <QTextDocument>
#include <QUrl>
#include <QtMath>

#include "core/utils/launcher_util.h"
#include "services/messaging/link_preview/link_preview_text.h"

namespace tolvane {

LinkifiedText::LinkifiedText(const QString& text, const QColor& textColor, const QColor& linkColor, QWidget* parent)
    : QLabel(parent) {
  setTextFormat(Qt::RichText);
  setWordWrap(true);
  setTextInteractionFlags(Qt::TextBrowserInteraction);
  // With Qt's own link opening off, each click arrives at the handler below and must pass `target`
  // first.
  setOpenExternalLinks(false);
  setText(html(text, linkColor));
  QFont f = font();
  f.setPixelSize(14);
  f.setFamilies({f.family(), QStringLiteral("Segoe UI Emoji"), QStringLiteral("Apple Color Emoji"),
                 QStringLiteral("Noto Color Emoji")});
  setFont(f);
  setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(textColor.name()));
  connect(this, &QLabel::linkActivated, this, [this](const QString& href) {
    const auto url = target(QUrl::fromPercentEncoding(href.toUtf8()));
    if (!url) return;
    Q_EMIT linkOpened(*url);
    LauncherUtil::link(url->toString());
  });
}

QSize LinkifiedText::sizeHint() const {
  if (!natural_.isValid()) {
    // A fresh document has no text width, so nothing wraps and its ideal width is that of the
    // longest line. Rounding up matters: at 120.3 pixels a width of 120 would force a wrap, 121
    // does not.
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(font());
    document.setHtml(text());
    const QMargins margins = contentsMargins();
    const int width = qCeil(document.idealWidth()) + margins.left() + margins.right() + 2 * margin();
    natural_ = QSize(width, heightForWidth(width));
  }
  return natural_;
}

void LinkifiedText::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    natural_ = QSize();
    // Clearing the cache is not enough; the parent layout must also be told to ask for the hint
    // again.
    updateGeometry();
  }
}

std::optional<QUrl> LinkifiedText::target(const QString& matched) {
  const auto url = LinkPreviewText::linkTarget(matched);
  if (!url) return std::nullopt;
  const QString scheme = url->scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
  return url;
}

QString LinkifiedText::html(const QString& text, const QColor& linkColor) {
  QStringList lines;
  for (const QString& line : text.split(u'\n')) {
    if (line.isEmpty()) {
      // Keeps blank lines at full height: "a", an empty line and "b" become three entries joined
      // by two breaks.
      lines << QStringLiteral("&#8203;");
      continue;
    }
    QString out;
    qsizetype last = 0;
    for (auto it = LinkPreviewText::urlPattern().globalMatch(line); it.hasNext();) {
      const auto m = it.next();
      out += line.mid(last, m.capturedStart() - last).toHtmlEscaped();
      // All three values go into one `arg` call on purpose. In chained calls the encoded colon
      // "%3A" from the address would be read as placeholder %3 and overwritten.
      out += QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration: underline;\">%3</a>")
                 .arg(QString::fromLatin1(QUrl::toPercentEncoding(m.captured(0))), linkColor.name(),
                      m.captured(0).toHtmlEscaped());
      last = m.capturedEnd();
    }
    out += line.mid(last).toHtmlEscaped();
    lines << out;
  }
  return QStringLiteral("<span style=\"white-space: pre-wrap;\">") + lines.join(QStringLiteral("<br>")) +
         QStringLiteral("</span>");
}

}  // namespace tolvane
