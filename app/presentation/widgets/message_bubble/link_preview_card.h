#pragma once

// The preview card under a message's first link: nothing while it loads or when the link has no preview,
// else the picture, title, description and site name; a click opens the link.

#include <QCoro/QCoroTask>
#include <QFrame>
#include <optional>

#include "models/link_preview_model.h"

class QLabel;

namespace tolvane {

class LinkPreviewService;
class ImageWidget;

class LinkPreviewCard : public QFrame {
  Q_OBJECT
 public:
  LinkPreviewCard(QString url, bool isMine, LinkPreviewService* service = nullptr, QWidget* parent = nullptr);

  const QString& url() const { return url_; }
  bool isLoading() const { return loading_; }
  const std::optional<LinkPreviewModel>& preview() const { return preview_; }
  // Loads again for another link; the old preview stays until the new answer.
  void setUrl(const QString& url);

 Q_SIGNALS:
  void loaded();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QCoro::Task<> load();
  QCoro::Task<> loadImage(QString imageUrl);
  void rebuild();

  QString url_;
  bool isMine_;
  LinkPreviewService* service_;
  bool loading_ = true;
  std::optional<LinkPreviewModel> preview_;
  ImageWidget* image_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* description_ = nullptr;
  QLabel* site_ = nullptr;
};

}  // namespace tolvane
