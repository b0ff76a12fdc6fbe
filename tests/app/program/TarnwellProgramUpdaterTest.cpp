// The program's updater window on a real (virtual) display, as a person
// sees it: the text it shows is found by its pixels, drawn alike by the
// updater page's own view in the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "QNKit/Catalog/QNCatalogListSigner.h"
#include "QNKit/Catalog/QNCatalogWebView.h"
#include "platform/core/Value.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/storage/PropertyList.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/ScriptedHTTPServer.h"
#include "platform/testing/SigningIdentity.h"
#include "tests/app/program/OpaquePicture.h"
#include "tests/app/program/RunningProgram.h"
#include "tests/app/program/VirtualDisplay.h"

namespace {

namespace fs = std::filesystem;
using platform::Value;
using tarnwell::testing::contentsOf;
using tarnwell::testing::kDomainFile;
using tarnwell::testing::keptForALook;
using tarnwell::testing::OpaquePicture;
using tarnwell::testing::programWindow;
using tarnwell::testing::RunningProgram;
using tarnwell::testing::screenshotOf;
using tarnwell::testing::TarnwellProgramTest;
using tarnwell::testing::toolOnPath;
using tarnwell::testing::VirtualDisplay;
using tarnwell::testing::windowPicture;

// How far a drawn pixel may be from the same text drawn in the test.
constexpr int kDrawingTolerance = 24;

// The page's text as the updater window's view draws it, trimmed to what is
// drawn: `html` in a page view as wide as the window's (its text wraps there).
OpaquePicture asTheUpdaterPageDrawsIt(const std::string& html) {
  constexpr double kPageWidth = 720, kPageHeight = 120;
  const auto view =
      std::make_shared<QNCatalogWebView>(platform::makeRect(0, 0, kPageWidth, kPageHeight));
  view->host().loadHTMLString(html, std::nullopt);
  platform::testing::DrawingCanvas canvas({kPageWidth, kPageHeight});
  view->displayInContext(canvas.context());
  canvas.context().flush();
  return OpaquePicture::of(*canvas.context().bitmap()).trimmed(OpaquePicture::kWhite);
}

// A check that keeps failing is tried again, and each try of a silent
// server takes its whole time: all that time the updater window on the
// display says why the last try failed beneath "Checking for updates…".
TEST_F(TarnwellProgramTest, ACheckTriedAgainShowsWhyTheLastTryFailedOnTheDisplay) {
  if (!toolOnPath("Xvfb") || !toolOnPath("xdotool")) GTEST_SKIP() << "Xvfb and xdotool missing";
  using platform::testing::ScriptedHTTPServer;
  ScriptedHTTPServer server(ScriptedHTTPServer::silent());
  platform::testing::SigningIdentity maker(platform::testing::SigningIdentity::KeyKind::RSA2048);
  // A try ends at the transfer deadline, seconds in; long enough that the
  // screen is looked at while a try is under way.
  constexpr double kTryTime = 5;
  ASSERT_TRUE(platform::PropertyList::writeFile(
      Value::dictionary({{"SwitchSpacesWithHorizontalMouseWheel", true},
                         {"AutoOpenGuidedTour", false},
                         {"QNCatalogServerURL", server.url("")},
                         {"QNCatalogRepositoryCertificate",
                          QNCatalogListSigner::certificateSetting(maker.certificateData())},
                         {"QNCatalogTransferDeadline", kTryTime}}),
      root / kDomainFile, platform::PropertyListFormat::Xml, nullptr));
  const std::string checking = "<p>Checking for updates…</p>";
  const OpaquePicture checkingAlone = asTheUpdaterPageDrawsIt(checking);
  const OpaquePicture checkingAfterAFailure =
      asTheUpdaterPageDrawsIt(checking + "<p>Last try: Fetching the update list from 127.0.0.1:" +
                              std::to_string(server.port()) + " took longer than allowed.</p>");
  ASSERT_GT(checkingAfterAFailure.height, checkingAlone.height);

  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty());
  RunningProgram program(root, {"--window"}, display.name());
  ASSERT_EQ(program.command("menu Check for updates .."), "ok chose Check for updates ..");
  const std::string window = programWindow(display.name());
  ASSERT_FALSE(window.empty());
  // The server's second request: a try after a failed one is under way.
  ASSERT_TRUE(program.waitFor([&] { return server.requests().size() >= 2; }));
  // From here on, "Checking for updates…" on the screen is a try again.
  // The program's own picture is of this moment; the display's window may
  // still show one from before.
  std::optional<OpaquePicture> screen;
  ASSERT_TRUE(program.waitFor([&] {
    screen = screenshotOf(program, root / "screen.png");
    return screen && screen->find(checkingAlone, kDrawingTolerance);
  })) << "never showed \"Checking for updates…\"";
  ASSERT_TRUE(screen->find(checkingAfterAFailure, kDrawingTolerance))
      << "\"Checking for updates…\" without the last try's words beneath: "
      << keptForALook(*screen, "updater-check-tried-again-screen");
  // The display shows it too, once the window has drawn this moment.
  std::optional<OpaquePicture> shown;
  const bool displayed = program.waitFor([&] {
    shown = windowPicture(display.name(), window);
    return shown && shown->find(checkingAfterAFailure, kDrawingTolerance);
  });
  const std::string kept =
      shown ? keptForALook(*shown, "updater-check-tried-again-display") : "none could be read";
  EXPECT_TRUE(displayed) << "the window on the display never showed it; its last picture: " << kept;
  program.send("menu Quit");
  EXPECT_EQ(program.waitForExit(), 0);
}

}  // namespace
