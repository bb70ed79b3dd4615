#pragma once

// The program's one video player: a full-screen page for a web address or a local file. A web video is
// played from a local copy made in the temporary folder whenever one can be made (the same address finds
// its copy again on later openings), else streamed. The page notices when playback stands still although it
// is wanted, shows how much is buffered and starts it again once enough is there; it can save the video
// into the save folder and hand a web address to the browser. Pages of web video sites go straight to the
// browser.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

#include "core/clock.h"
#include "presentation/widgets/video_preview/video_preview_rules.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace tolvane {

class Navigator;

namespace video_preview {
class VideoArea;
}

class VideoPreview : public QWidget {
  Q_OBJECT
 public:
  static constexpr qint64 kInitLimitMs = 45'000;
  static constexpr qint64 kStallTickMs = 300;

  VideoPreview(QString url, QString name, QWidget* parent = nullptr);
  ~VideoPreview() override;

  // Plays `source` (a web address, a "file://" address or a path) in the player page, or opens a web video
  // site's page in the browser. Completes when the page is closed (at once for the browser).
  static QCoro::Task<> open(QString source, QString name);
  // The player's route, opened with {"url", "name"}.
  static QString routePath();
  static void definePage(Navigator& navigator);

  // What the page shows, for tests.
  bool isReady() const { return ready_; }
  bool isStalled() const { return stalled_; }
  bool isSaving() const { return saving_; }
  bool wantsToPlay() const { return watch_.wantsToPlay; }
  std::optional<QString> errorText() const { return error_; }
  VideoPlayerEngine* player() const { return player_; }
  // The text of the loading label over the video while stalled (empty otherwise).
  QString stallText() const;

  // The operations of the page's controls.
  QCoro::Task<> togglePlay();
  QCoro::Task<> retry();
  QCoro::Task<> download();
  void openInBrowser();
  void seekToFraction(double fraction);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QCoro::Task<> initPlayer();
  static QCoro::Task<VideoPlayerEngine*> createController(QString source, QString name);
  // The path of a local copy of `url`, or empty when none could be made.
  static QCoro::Task<QString> resolveNetworkToFile(QString url, QString name);
  void checkStall();
  void adoptPlayer(VideoPlayerEngine* player);
  void releasePlayer();
  void render();
  void buildBar();

  QString url_;
  QString name_;
  VideoPlayerEngine* player_ = nullptr;
  QMetaObject::Connection playerChanged_;
  bool saving_ = false;
  bool ready_ = false;
  bool stalled_ = false;
  std::optional<QString> error_;
  ClockTimer stallTimer_;
  // Ends an initialisation that takes too long; stopped with the page or its player.
  ClockTimer initLimit_;
  video_preview::StallWatch watch_;

  QWidget* bar_ = nullptr;
  QToolButton* saveButton_ = nullptr;
  QWidget* savingRing_ = nullptr;
  QStackedWidget* body_ = nullptr;
  QLabel* errorLabel_ = nullptr;
  QPushButton* errorBrowser_ = nullptr;
  QWidget* loadingPage_ = nullptr;
  video_preview::VideoArea* area_ = nullptr;
};

}  // namespace tolvane
