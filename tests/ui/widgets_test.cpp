/*
 * Checks the small shared widgets one by one: loader, pictures, list cards, buttons, version
 * label, offline strip and paged view. Most tests build a widget on the stack, send it mouse or
 * hover events or a source's signal, and read its state back, without showing a window. The
 * connectivity test also goes through the registry, where the strip finds the service whose
 * networks it follows.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include "presentation/navigation/motion.h"
#include "presentation/widgets/app_action_button.h"
#include "presentation/widgets/app_version_label.h"
#include "presentation/widgets/hover_list_card.h"
#include "presentation/widgets/image_widget.h"
#include "presentation/widgets/loading_indicator.h"
#include "presentation/widgets/no_internet_bar.h"
#include "presentation/widgets/primary_button.h"
#include "presentation/widgets/round_button.h"
#include "presentation/widgets/switchable_pages.h"
#include "core/registry.h"
#include "services/sip/network_quality_service.h"

using namespace tolvane;

namespace {
// The switch is global and nothing here turns it back, so motion stays off after the object is
// gone.
struct MotionOff {
  MotionOff() { motion::setEnabled(false); }
};
}  // namespace

// At size 64 each dot must be 8 wide and 16 high on both sides of the change from growing to
// turning, at the same angle and with no rotation yet; any difference would be seen as a jerk.
TEST(LoaderTest, PhasesMeetWithoutAJump) {
  const double size = 64;
  const LoaderFrame grown = loaderFrame(0.28, size);
  const LoaderFrame turning = loaderFrame(0.29, size);
  EXPECT_EQ(grown.rotation, 0);
  EXPECT_EQ(turning.rotation, 0);
  for (int i = 0; i < 6; ++i) {
    EXPECT_DOUBLE_EQ(grown.dots[i].width, size / 8) << i;
    EXPECT_DOUBLE_EQ(grown.dots[i].height, size / 4) << i;
    EXPECT_DOUBLE_EQ(turning.dots[i].width, size / 8) << i;
    EXPECT_EQ(grown.dots[i].angle, turning.dots[i].angle);
  }
  EXPECT_EQ(loaderFrame(0.0, size).dots[0].width, 0);
  // Full width is 64 / 8 = 8, so half-way is 4, which is 64 / 16.
  EXPECT_DOUBLE_EQ(loaderFrame(0.04, size).dots[0].width, size / 16);  // half-way through its interval
  EXPECT_DOUBLE_EQ(loaderFrame(1.0, size).rotation, 270);
  for (const LoaderDot& dot : loaderFrame(0.9, size).dots) EXPECT_EQ(dot.width, 0);
  // The last dot (330°) shrinks first.
  EXPECT_LT(loaderFrame(0.66, size).dots[5].width, loaderFrame(0.66, size).dots[0].width);
}

// A picture file is sized from its header and decoded when first drawn: the widget must still take the
// picture's proportions before it is drawn, draw the file's pixels, and draw bytes handed over later instead.
TEST(ImageWidgetTest, SizesFromTheFileAndDrawsWhatWasLastGiven) {
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("wide.png"));
  QImage wide(80, 40, QImage::Format_RGB32);
  wide.fill(QColor(0x20, 0x80, 0xE0));
  ASSERT_TRUE(wide.save(path));
  // Width 0 leaves the width to the picture: 80 x 40 at height 20 gives 40 x 20.
  ImageWidget fromFile(path, 0, 20);
  EXPECT_TRUE(fromFile.isLoaded());
  EXPECT_EQ(fromFile.naturalSize(), QSize(80, 40));
  EXPECT_EQ(fromFile.size(), QSize(40, 20));
  // grab() draws the widget, which forces the decoding; (20, 10) is its centre.
  EXPECT_EQ(fromFile.grab().toImage().pixelColor(20, 10), QColor(0x20, 0x80, 0xE0));

  ImageWidget replaced(path, 40, 20);
  QImage red(8, 4, QImage::Format_RGB32);
  red.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && red.save(&buffer, "PNG"));
  // Handed over before the first draw, so the file is still undecoded; decoding it later must not
  // bring the blue picture back.
  ASSERT_TRUE(replaced.setData(bytes, /*vector=*/false));
  EXPECT_EQ(replaced.naturalSize(), QSize(8, 4));
  EXPECT_EQ(replaced.grab().toImage().pixelColor(20, 10), QColor(Qt::red));

  // A file that is not a picture shows nothing.
  const QString junk = folder.filePath(QStringLiteral("junk.png"));
  QFile file(junk);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("not a picture") > 0);
  // Closing writes out the buffered text, so the widget reads the junk and not an empty file.
  file.close();
  EXPECT_FALSE(ImageWidget(junk, 40, 20).isLoaded());
}

TEST(HoverListCardTest, PositionsShapeTheGroup) {
  struct Case {
    HoverListCardPosition position;
    CardShape shape;
  };
  // The last number is 1 just for the cards that have another below them in the group, first and
  // middle.
  const Case cases[] = {
      {HoverListCardPosition::standalone, {true, true, true, true, 0}},
      {HoverListCardPosition::first, {true, false, true, false, 1}},
      {HoverListCardPosition::middle, {false, false, false, false, 1}},
      {HoverListCardPosition::last, {false, true, false, true, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(cardShape(c.position), c.shape) << int(c.position);
}

TEST(HoverListCardTest, WithoutTapItKeepsTheSurroundingCursorButStillHovers) {
  MotionOff off;
  QWidget parent;
  parent.setCursor(Qt::IBeamCursor);
  HoverListCard card(new QLabel("row"), {}, QMargins(), HoverListCardPosition::standalone, &parent);
  // With no cursor of its own, the card shows the parent's I-beam, as Qt takes the cursor from the
  // parent.
  EXPECT_FALSE(card.testAttribute(Qt::WA_SetCursor));
  const QColor before = card.currentFill();
  // Sent by hand, so the hover does not depend on where the real pointer is.
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QCoreApplication::sendEvent(&card, &enter);
  EXPECT_TRUE(card.isHovered());
  EXPECT_NE(card.currentFill(), before);
}

TEST(PrimaryButtonTest, LoadingIgnoresTapsButStillNarrows) {
  MotionOff off;
  PrimaryButton button("Log In");
  button.resize(300, 60);
  int taps = 0;
  QObject::connect(&button, &PrimaryButton::clicked, [&] { ++taps; });
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(150, 24));
  EXPECT_EQ(taps, 1);
  button.setLoading(true);
  // Press and release are sent apart so that the pressed look can be read between them; the tap
  // count must stay at 1.
  QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(150, 24));
  EXPECT_TRUE(button.isPressedLook());
  QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(150, 24));
  EXPECT_FALSE(button.isPressedLook());
  EXPECT_EQ(taps, 1);
}

TEST(AppActionButtonTest, LoadingNeitherScalesNorTakesTaps) {
  MotionOff off;
  AppActionButton button("Add");
  int taps = 0;
  QObject::connect(&button, &AppActionButton::clicked, [&] { ++taps; });
  button.setLoading(true);
  QTest::mousePress(&button, Qt::LeftButton);
  // Read while the button is held down: a loading button keeps full size, where an idle one goes
  // to 0.92 below.
  EXPECT_EQ(button.targetScale(), 1.0);
  QTest::mouseRelease(&button, Qt::LeftButton);
  EXPECT_EQ(taps, 0);
  EXPECT_EQ(button.cursor().shape(), Qt::ArrowCursor);
  button.setLoading(false);
  // Left without a release on purpose, so that the leave event alone has to end the press.
  QTest::mousePress(&button, Qt::LeftButton);
  EXPECT_DOUBLE_EQ(button.targetScale(), 0.92);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&button, &leave);  // leaving while pressed resets the pressed look
  EXPECT_FALSE(button.isPressedLook());
}

TEST(AppVersionLabelTest, ShortensAZeroPatchVersion) {
  const QList<std::pair<QString, QString>> cases = {
      {"3.4.0", "3.4"}, {"3.4.1", "3.4.1"}, {"", "2.0"}, {"  10.2.0 ", "10.2"}, {"1.0.0.6", "1.0.0.6"}};
  for (const auto& [raw, shown] : cases) EXPECT_EQ(AppVersionLabel::displayVersion(raw), shown) << raw.toStdString();
}

TEST(NoInternetBarTest, KindsDecideWhetherTheStripShows) {
  struct Case {
    ConnectionKinds kinds;
    bool online;
  };
  // One usable kind is enough: Wi-Fi with Bluetooth is online, though Bluetooth alone is not.
  const Case cases[] = {
      {ConnectionKind::Vpn, true},        {ConnectionKind::Ethernet, true},
      {ConnectionKind::Mobile, true},     {ConnectionKind::Wifi | ConnectionKind::Bluetooth, true},
      {ConnectionKind::Bluetooth, false}, {ConnectionKind::Other, false},
      {ConnectionKinds(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(isOnline(c.kinds), c.online) << int(c.kinds);

  // start() reports nothing, so the strip changes only when the test emits.
  struct FakeSource : ConnectivitySource {
    void start() override {}
  } source;
  NoInternetBar bar(&source);
  // Before the first report the strip stays hidden, so it does not claim an outage nobody has
  // measured.
  EXPECT_TRUE(bar.isHidden());
  Q_EMIT source.changed(ConnectionKind::Bluetooth);
  EXPECT_FALSE(bar.isHidden());
  Q_EMIT source.changed(ConnectionKind::Vpn);
  EXPECT_TRUE(bar.isHidden());
}

// The strip and the calls' recovery read the machine's networks where the signal bars do: one source.
TEST(OneNetworkView, TheStripFollowsTheNetworkQualityServicesSource) {
  struct ScriptedSource final : NetworkConnectivity {
    int follows = 0;
    QCoro::Task<QStringList> check() override { co_return QStringList{network_kind::ethernet}; }
    void follow() override { ++follows; }
    void report(const QStringList& kinds) { Q_EMIT changed(kinds); }
  };
  auto owned = std::make_unique<ScriptedSource>();
  // Taken before the pointer moves into the service, which then owns the source; the test keeps
  // steering it through this reference.
  ScriptedSource& source = *owned;
  int registrationChecks = 0;
  auto* quality = new NetworkQualityService(std::move(owned), [&] {
    ++registrationChecks;
    return true;
  });
  // Registered before system() and the strip are used, so that both end up on this service's
  // source.
  Registry::instance().put<NetworkQualityService>(quality, {}, RegistryScope::Process);
  QList<ConnectionKinds> reports;
  // Connected before the strip subscribes, or the first report, Ethernet from check(), would be
  // missed.
  QObject::connect(ConnectivitySource::system(), &ConnectivitySource::changed,
                   [&](ConnectionKinds kinds) { reports << kinds; });

  NoInternetBar bar;
  // A second subscribe() must not follow the source again, hence one follow and no doubled entries
  // in the reports.
  bar.subscribe();
  bar.subscribe();
  EXPECT_EQ(source.follows, 1);
  EXPECT_TRUE(bar.isHidden());
  EXPECT_EQ(quality->connectivity(), QStringList{network_kind::ethernet});
  source.report({network_kind::bluetooth});
  EXPECT_FALSE(bar.isHidden()) << "bluetooth alone is no usable network";
  source.report({network_kind::wifi, network_kind::vpn});
  EXPECT_TRUE(bar.isHidden());
  const QList<ConnectionKinds> expected{ConnectionKind::Ethernet, ConnectionKind::Bluetooth,
                                        ConnectionKind::Wifi | ConnectionKind::Vpn};
  EXPECT_EQ(reports, expected);
  EXPECT_EQ(registrationChecks, 0) << "following the networks measures nothing before the service starts";
}

TEST(SwitchablePagesTest, ReportsEachUserPageOnceAndNotTheOwnersMoves) {
  QList<int> reported;
  // Four pages built on request, starting at page 0; the last argument receives the reports.
  SwitchablePages pages([](int i) { return new QLabel(QString::number(i)); }, 4, 0, [&](int i) { reported.append(i); });
  pages.userSwipedTo(1);
  // Page 1 is already current, so this repeat is not reported.
  pages.userSwipedTo(1);
  EXPECT_EQ(reported, QList<int>{1});
  pages.setCurrentIndex(1);  // the owner follows: nothing moves, nothing is reported
  EXPECT_EQ(pages.pageOnScreen(), 1);
  // A move by the owner changes the page but stays silent; reporting it back could set owner and
  // pages answering each other.
  pages.setCurrentIndex(3);
  EXPECT_EQ(pages.pageOnScreen(), 3);
  EXPECT_EQ(reported, QList<int>{1});
}

namespace {

// A round button that can be switched off, as the meeting's controls are.
class SwitchableRound : public RoundButton {
 public:
  bool on = true;
  void setOn(bool value) {
    on = value;
    // The base class cannot see that the flag changed, so the cursor has to be worked out anew
    // here.
    refreshCursor();
  }

 protected:
  bool acceptsTap() const override { return on; }
  // Looks at isEnabled() as well, so a disabled button loses the hand even while it is switched
  // on.
  bool showsHand() const override { return on && isEnabled(); }
  // Draws nothing: the test reads taps, cursor and hover, not pixels.
  void paintEvent(QPaintEvent*) override {}
};

}  // namespace

TEST(RoundButtonTest, TapsHoverAndCursor) {
  SwitchableRound button;
  button.resize(96, 102);  // a circle with its caption under it
  int taps = 0;
  button.onTap = [&] { ++taps; };

  // The caption and the corners belong to the button.
  for (const QPoint at : {QPoint(48, 36), QPoint(48, 95), QPoint(1, 1)}) QTest::mouseClick(&button, Qt::LeftButton, {}, at);
  // A tap from code counts like a click: three by mouse and this one make four.
  button.click();
  EXPECT_EQ(taps, 4);
  QTest::mouseClick(&button, Qt::RightButton, {}, QPoint(48, 36));
  EXPECT_EQ(taps, 4);

  EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
  button.setOn(false);
  EXPECT_EQ(button.cursor().shape(), Qt::ArrowCursor);
  // click() asks acceptsTap() too, so a switched-off button cannot be triggered from code either.
  button.click();
  EXPECT_EQ(taps, 4);
  button.setOn(true);
  button.setEnabled(false);
  EXPECT_EQ(button.cursor().shape(), Qt::ArrowCursor);
  button.setEnabled(true);
  EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);

  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QCoreApplication::sendEvent(&button, &enter);
  EXPECT_TRUE(button.isHovered());
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&button, &leave);
  EXPECT_FALSE(button.isHovered());
}
