#include "presentation/startup/startup.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "cache/cache_datasource.h"
#include "cache/cache_repository.h"
#include "core/clock.h"
#include "core/exception/describe_exception.h"
#include "presentation/navigation/navigator.h"
#include "presentation/navigation/overlay.h"
#include "core/utils/app_logger.h"
#include "core/utils/timezone_utils.h"
#include "presentation/bindings/account_services.h"
#include "presentation/bindings/neighbour_services.h"
#include "presentation/root_view.h"
#include "presentation/theme/app_theme.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/text_button.h"

namespace tolvane {
namespace {

// A failed start-up step, in a dialog that only offers to quit.
void showStartupFailure(RootView* root, const QString& message) {
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("StartupFailureDialog"));
  box->setFixedWidth(420);
  box->setStyleSheet(QStringLiteral("#StartupFailureDialog { background: %1; border-radius: 16px; }")
                         .arg(palette::raisedSurface().name()));
  box->setAttribute(Qt::WA_StyledBackground);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(24, 24, 24, 20);
  column->setSpacing(12);
  auto* title = new QLabel(QStringLiteral("Tolvane could not start"), box);
  title->setFont(themeFont(18, 700));
  auto* text = new QLabel(message, box);
  text->setObjectName(QStringLiteral("StartupFailureText"));
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  text->setFont(themeFont(14));
  auto* quit = makeTextButton(QStringLiteral("Quit"), palette::accent(), box);
  QObject::connect(quit, &QPushButton::clicked, qApp, &QCoreApplication::quit);
  column->addWidget(title);
  column->addWidget(text);
  column->addWidget(quit, 0, Qt::AlignRight);
  root->overlay().showDialog(box);
}

}  // namespace

QCoro::Task<QString> awaitWithLimit(std::function<QCoro::Task<>()> work, qint64 limitMs) {
  Completion done;
  const TimerId timer = Clock::current().schedule(
      limitMs, [done, limitMs] { done.complete(QStringLiteral("TimeoutException after %1 ms").arg(limitMs)); });
  [](std::function<QCoro::Task<>()> run, Completion finished) -> QCoro::Task<> {
    try {
      co_await run();
      finished.complete(QString());
    } catch (const std::exception& e) {
      finished.complete(describeException(e));
    } catch (...) {
      finished.complete(QStringLiteral("unknown exception"));
    }
  }(std::move(work), done);
  const QVariant outcome = co_await done;
  Clock::current().cancel(timer);
  co_return outcome.toString();
}

RingtoneKeyFilter::RingtoneKeyFilter(NeighbourServices& neighbours, QObject* parent)
    : QObject(parent), neighbours_(neighbours) {}

bool RingtoneKeyFilter::qualifies(int key) {
  return key == Qt::Key_VolumeUp || key == Qt::Key_VolumeDown || key == Qt::Key_VolumeMute || key == Qt::Key_Escape;
}

bool RingtoneKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
  // A key event travels from the focused widget up to its window: count it at its first stop only.
  QWidget* focused = QApplication::focusWidget();
  if (focused ? watched != focused : !static_cast<QWidget*>(watched)->isWindow()) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->isAutoRepeat() || !qualifies(key->key())) return false;
  if (neighbours_.incomingCallRinging() || neighbours_.awaitingSipForIncoming()) neighbours_.silenceIncomingRingtone();
  return false;
}

QCoro::Task<> runStartup(RootView* root, std::function<void()> firstFrame) {
  QPointer<RootView> view(root);
  NeighbourServices& neighbours = NeighbourServices::current();
  AccountServices& accounts = AccountServices::current();
  // The window shows the splash at once: reading the stores, and above all the credential store, which may
  // wait for its user's password, happens behind it.
  view->showStartupSplash();
  if (firstFrame) view->navigator().afterNextFrame(firstFrame);
  std::optional<QString> failure;
  try {
    co_await initializeAppTimeZones();
    CacheDatasource::instance().open();
    // Secrets that an earlier install kept in the file leave it before anything else reads the stores.
    co_await CacheRepository::instance().moveLegacySecrets();
    co_await accounts.bootstrapFromStorage();
    co_await neighbours.initializeSystemNotifications();
  } catch (const std::exception& e) {
    failure = describeException(e);
  }
  if (!view) co_return;
  // Normally in already, once the first frame was drawn; the stores may have been read before that frame.
  AppTheme::addIconFont();
  if (failure) {
    logError(QStringLiteral("[Startup] Start-up failed: ") + *failure, {.showStack = false});
    showStartupFailure(view, *failure);
    co_return;
  }

  neighbours.startNetworkQuality();
  // Listing the devices loads the media libraries, the first use of them: it waits for a frame drawn with the
  // window shown (the first frame, when the stores were read before it), so the window does not wait for them.
  view->navigator().afterNextFrame([view, &neighbours] {
    if (view) view->navigator().afterNextFrame([&neighbours] { neighbours.startAudioDevices(); });
  });
  neighbours.startSipCallLog();
  neighbours.setBeforeQuitHook([&neighbours] { return neighbours.hangup(); });

  const QString skipped = co_await awaitWithLimit([&neighbours] { return neighbours.initNotifications(); }, 8000);
  if (!skipped.isEmpty())
    logWarning(QStringLiteral("[Startup] Notification init skipped: ") + skipped, {.showStack = false});
  if (!view) co_return;

  qApp->installEventFilter(new RingtoneKeyFilter(neighbours, qApp));
  view->start();
  view->navigator().afterNextFrame([&neighbours] { neighbours.revealWindowAfterStartUp(); });
}

}  // namespace tolvane
