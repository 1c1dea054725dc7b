// The main window's layout, computed in twips without any widget.
#pragma once

#include <array>

namespace tessel::mainwindow {

// Left, top, width, height in twips, relative to the control's container.
struct TwipRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const TwipRect&, const TwipRect&) = default;
};

// The laid-out controls of the main window as they stand. The heights of the
// labels, the drive list and the picture buttons, and the widths of btnDirCopy
// and btnCancel, are read from here; the label heights must already be those
// that the current font gives them.
struct MainGeometry {
    TwipRect pnlDown;
    std::array<TwipRect, 3> btnUnall;
    TwipRect pnlLeft;
    TwipRect pnlRight;
    TwipRect lblDriveIn;
    TwipRect dlbDriveIn;
    TwipRect dlbDirIn;
    TwipRect flbFileIn;
    TwipRect btnOneAdd;
    TwipRect btnAllAdd;
    TwipRect btnOneDel;
    TwipRect btnAllDel;
    TwipRect btnDirCopy;
    TwipRect ltbKaitouIn;
    TwipRect lblDriveOut;
    TwipRect lstExec;
    TwipRect btnCancel;

    friend bool operator==(const MainGeometry&, const MainGeometry&) = default;
};

// The window's own design place and size.
inline constexpr TwipRect kMainWindowDesign{1650, 4215, 6000, 5100};

// The design places of the controls (a 6000 x 5100 client area): the window is
// built from these.
MainGeometry DesignMainGeometry();

// The Resize handler: the new geometry for a client area of clientWidth x
// clientHeight twips. A place or size is written only when its computed value
// passes its test; otherwise the control keeps what it had.
//
// The panels' alignment is applied too, as the window system would: pnlDown
// spans the client width (not while the client area is empty), pnlLeft and
// pnlRight stand side by side below it with the panel height.
MainGeometry LayoutMain(int clientWidth, int clientHeight, const MainGeometry& current);

}  // namespace tessel::mainwindow
