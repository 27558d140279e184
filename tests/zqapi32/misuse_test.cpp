/*
 * Drives the library into failing calls and checks how an error shows itself: as a return code, as
 * a pending error kept for the handle, and as a message posted to a routed window. ReportWindow
 * gathers the posted messages in a list, which the table test clears before each call and reads
 * after delivering posted events by hand. Later tests cover bad and exhausted handles, a window
 * deleted while its route is set, and the bounds of the error text.
 */
#include <QCoreApplication>
#include <QObject>
#include <cstring>
#include <functional>
#include <vector>

#include "sim_fixture.h"
#include "window_message.h"

namespace {

// Stands in for a program window: keeps every error report posted to it.
class ReportWindow : public QObject {
public:
    // The text is copied into a std::string while the event is handled, so a report stays readable
    // after the event is gone.
    struct Report {
        std::int16_t code;
        std::string operation;
    };
    std::vector<Report> reports;

protected:
    // Consumes every window message, recorded or not; all other events go on to QObject.
    bool event(QEvent* e) override
    {
        if (auto* m = zq::WindowMessageEvent::from(e)) {
            // Cutting wParam to 16 bits before the signed cast gives back a negative code: 0xFFFB
            // becomes -5.
            if (m->message == zq::ErrorReportMessage)
                reports.push_back({std::int16_t(std::uint16_t(m->wParam)), reinterpret_cast<const char*>(m->lParam)});
            return true;
        }
        return QObject::event(e);
    }
};

}  // namespace

using ZqapiMisuse = SimTest;

TEST_F(ZqapiMisuse, EveryKindOfMisuseGivesItsCodeAndAPostedReportNamingTheOperation)
{
    std::int16_t h = open();
    ReportWindow window;
    ASSERT_EQ(api.ZQRouteErrors(&window, h, zq::RouteErrorsFlags), 0);
    // Only the stepper is switched on. The ErrAxisOff rows need the servo off, and the
    // ErrWrongMode row needs the stepper still in position mode.
    api.ZQEnableAxis(h, Stepper, 1);
    double d = 0;
    struct Case {
        const char* operation;
        std::int16_t code;
        std::function<std::int16_t()> call;
    };
    // The lambdas run in the loop below, not while the table is built. Range rows sit just outside
    // the limits: axis 0 and 5 on a four-axis controller, and point index ZQSIM_POINT_CAPACITY,
    // one past the last.
    const std::vector<Case> cases = {
        {"ZQGetPositionEx", zqsim::ErrAxisRange, [&] { return api.ZQGetPositionEx(h, 5, &d); }},
        {"ZQGetPositionEx", zqsim::ErrAxisRange, [&] { return api.ZQGetPositionEx(h, 0, &d); }},
        {"ZQEnableAxis", zqsim::ErrAxisRange, [&] { return api.ZQEnableAxis(h, -1, 1); }},
        {"ZQEnableAxis", zqsim::ErrBadArgument, [&] { return api.ZQEnableAxis(h, 1, 2); }},
        {"ZQGetPositionEx", zqsim::ErrNullPointer, [&] { return api.ZQGetPositionEx(h, 1, nullptr); }},
        {"ZQGetMotionConfig", zqsim::ErrNullPointer, [&] { return api.ZQGetMotionConfig(h, 1, nullptr); }},
        {"ZQSetFilterConfig", zqsim::ErrNullPointer, [&] { return api.ZQSetFilterConfig(h, 1, nullptr); }},
        {"ZQGetConfiguration", zqsim::ErrNullPointer, [&] { return api.ZQGetConfiguration(h, nullptr); }},
        {"ZQDecodeStatus", zqsim::ErrBadSelector, [&] { return api.ZQDecodeStatus(h, 0xFFFFFFFFu, 2); }},
        {"ZQDecodeStatus", zqsim::ErrBadSelector, [&] { return api.ZQDecodeStatus(h, 0xFFFFFFFFu, 31); }},
        {"ZQSelectMode", zqsim::ErrBadMode, [&] { return api.ZQSelectMode(h, 1, 0, 3); }},
        {"ZQSelectMode", zqsim::ErrBadArgument, [&] { return api.ZQSelectMode(h, 1, 1, 2); }},
        {"ZQSetJogDirection", zqsim::ErrBadDirection, [&] { return api.ZQSetJogDirection(h, 1, 0); }},
        {"ZQSetSpeed", zqsim::ErrBadArgument, [&] { return api.ZQSetSpeed(h, 1, -5); }},
        {"ZQSetSpeed", zqsim::ErrBadArgument, [&] { return api.ZQSetSpeed(h, 1, NAN); }},
        {"ZQMoveAbsolute", zqsim::ErrBadArgument, [&] { return api.ZQMoveAbsolute(h, Stepper, INFINITY); }},
        {"ZQMoveAbsolute", zqsim::ErrAxisOff, [&] { return api.ZQMoveAbsolute(h, Servo, 10); }},
        {"ZQStartMotion", zqsim::ErrWrongMode, [&] { return api.ZQStartMotion(h, Stepper); }},
        {"ZQGoHome", zqsim::ErrAxisOff, [&] { return api.ZQGoHome(h, Servo); }},
        {"ZQStorePoint", zqsim::ErrPointIndex, [&] { return api.ZQStorePoint(h, 0, ZQSIM_POINT_CAPACITY, 1); }},
        {"ZQStorePoint", zqsim::ErrBadArgument, [&] { return api.ZQStorePoint(h, 0, 0, 0); }},
        {"ZQPlayPoint", zqsim::ErrPointNotStored, [&] { return api.ZQPlayPoint(h, Stepper, 7); }},
        {"ZQHaltAll", zqsim::ErrBadArgument, [&] { return api.ZQHaltAll(h, 1); }},
        {"ZQReset", zqsim::ErrBadArgument, [&] { return api.ZQReset(h, 1); }},
        {"ZQSetPosition", zqsim::ErrBadArgument, [&] { return api.ZQSetPosition(h, 1, NAN); }},
    };
    for (const Case& c : cases) {
        window.reports.clear();
        EXPECT_EQ(c.call(), c.code) << c.operation;
        // The report waits in the Qt event queue, so the list is empty until sendPostedEvents
        // delivers what is queued for this window.
        EXPECT_TRUE(window.reports.empty()) << "reported through the event loop only";
        QCoreApplication::sendPostedEvents(&window);
        // Must stop the test on failure, since reports[0] does not exist in an empty list.
        ASSERT_EQ(window.reports.size(), 1u) << c.operation;
        EXPECT_EQ(window.reports[0].code, c.code) << c.operation;
        EXPECT_EQ(window.reports[0].operation, c.operation);
        // Reading the pending error clears it: the first call gives the code, the second 0. No row
        // therefore inherits an error from the row before.
        EXPECT_EQ(api.ZQPendingError(h), c.code) << c.operation;
        EXPECT_EQ(api.ZQPendingError(h), 0) << "fetched once";
    }

    // Successful calls report nothing; without routing nothing is posted.
    window.reports.clear();
    // A report posted by this call would still be queued when sendPostedEvents runs below, so the
    // one check for an empty list covers both the success and the unrouted failure.
    api.ZQGetPositionEx(h, 1, &d);
    ASSERT_EQ(api.ZQRouteErrors(nullptr, h, 0), 0);
    EXPECT_EQ(api.ZQGetPositionEx(h, 9, &d), zqsim::ErrAxisRange);
    QCoreApplication::sendPostedEvents(&window);
    EXPECT_TRUE(window.reports.empty());
    EXPECT_EQ(api.ZQPendingError(h), zqsim::ErrAxisRange);
}

TEST_F(ZqapiMisuse, BadHandlesAndOpenArgumentsGiveNegativeCodes)
{
    double d = 0;
    // This test has opened nothing yet, so even 1 is invalid here; 65 is one more than the number
    // of handles that can be open at once.
    for (std::int16_t bad : {std::int16_t(0), std::int16_t(-3), std::int16_t(1), std::int16_t(65), std::int16_t(32767)}) {
        EXPECT_EQ(api.ZQGetPositionEx(bad, 1, &d), zqsim::ErrBadHandle) << bad;
        EXPECT_EQ(api.ZQClose(bad), zqsim::ErrBadHandle) << bad;
        EXPECT_EQ(api.ZQPendingError(bad), zqsim::ErrBadHandle) << bad;
        // ZQGetStatus returns a status word instead of a code, so a bad handle reads as 0.
        EXPECT_EQ(api.ZQGetStatus(bad, 1), 0u) << bad;
    }
    EXPECT_EQ(api.ZQOpen(4, zq::OpenMode, ""), zqsim::ErrControllerNotFound);
    EXPECT_EQ(api.ZQOpen(-1, zq::OpenMode, ""), zqsim::ErrControllerNotFound);
    EXPECT_EQ(api.ZQOpen(0, 1, ""), zqsim::ErrBadOpenMode);
    std::vector<std::int16_t> handles;
    // Opens until the library refuses and closes nothing, so no handle is left for the next call.
    for (std::int16_t h; (h = api.ZQOpen(0, zq::OpenMode, "")) > 0;)
        handles.push_back(h);
    EXPECT_EQ(api.ZQOpen(0, zq::OpenMode, ""), zqsim::ErrTooManyHandles);
    EXPECT_EQ(handles.size(), 64u);
    // Frees one handle from the middle; the next open must return the same number, even for
    // another controller.
    api.ZQClose(handles[10]);
    EXPECT_EQ(api.ZQOpen(1, zq::OpenMode, ""), handles[10]) << "a released handle is reused";
}

TEST_F(ZqapiMisuse, ADestroyedWindowGetsNoReport)
{
    std::int16_t h = open();
    auto* window = new ReportWindow;
    api.ZQRouteErrors(window, h, zq::RouteErrorsFlags);
    // The route is still set when its window goes. The failing call then has no receiver, yet it
    // must return its code and leave it pending as usual.
    delete window;
    double d = 0;
    EXPECT_EQ(api.ZQGetPositionEx(h, 9, &d), zqsim::ErrAxisRange);
    QCoreApplication::processEvents();
    EXPECT_EQ(api.ZQPendingError(h), zqsim::ErrAxisRange);
}

TEST_F(ZqapiMisuse, ErrorTextIsNulTerminatedAndNeverOverrunsTheBuffer)
{
    char buffer[140];
    // With no zero byte left in the buffer, the string comparison works only if ZQErrorText writes
    // the terminator itself.
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(api.ZQErrorText(zqsim::ErrControllerNotFound, buffer, 128), 0);
    EXPECT_STREQ(buffer, "Controller not found");

    std::memset(buffer, 'x', sizeof buffer);
    // Size 5 holds four characters and the terminator: "Cont" takes bytes 0 to 3, the NUL byte 4,
    // and byte 5 must keep its 'x'.
    ASSERT_EQ(api.ZQErrorText(zqsim::ErrControllerNotFound, buffer, 5), 0);
    EXPECT_STREQ(buffer, "Cont");
    EXPECT_EQ(buffer[5], 'x');

    ASSERT_EQ(api.ZQErrorText(-999, buffer, 128), 0);
    EXPECT_STREQ(buffer, "Unknown error code -999");
    // Codes run downwards from -1. find gives 0 when the fallback text begins the string, so any
    // other result means the code has a text of its own.
    for (std::int16_t code = -1; code >= zqsim::ErrManualClockOff; --code) {
        api.ZQErrorText(code, buffer, 128);
        EXPECT_NE(std::string(buffer).find("Unknown error code"), 0u) << code;
    }
    EXPECT_EQ(api.ZQErrorText(-1, nullptr, 128), zqsim::ErrNullPointer);
    // Size 0 has no room even for a terminator, so the call must fail without touching this byte.
    buffer[0] = 'x';
    EXPECT_EQ(api.ZQErrorText(-1, buffer, 0), zqsim::ErrBadArgument);
    EXPECT_EQ(buffer[0], 'x');
}
