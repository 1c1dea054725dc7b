#include "mainwindow/main_layout.h"

#include <initializer_list>

#include "platform/twips.h"

namespace tessel::mainwindow {

using platform::RoundHalfEven;

MainGeometry DesignMainGeometry() {
    MainGeometry g;
    g.pnlDown = {0, 0, 6000, 630};
    g.btnUnall = {TwipRect{120, 120, 1200, 375}, TwipRect{1320, 120, 1200, 375}, TwipRect{2520, 120, 1200, 375}};
    g.btnCancel = {4680, 120, 1200, 375};
    g.pnlLeft = {0, 630, 3000, 4470};
    g.lblDriveIn = {120, 40, 1365, 195};
    g.dlbDriveIn = {120, 280, 2775, 315};
    g.dlbDirIn = {120, 720, 2775, 930};
    g.flbFileIn = {120, 1800, 2775, 1035};
    g.btnOneAdd = {120, 2880, 495, 375};
    g.btnAllAdd = {720, 2880, 495, 375};
    g.btnOneDel = {1320, 2880, 495, 375};
    g.btnAllDel = {1920, 2880, 495, 375};
    g.btnDirCopy = {2520, 2880, 375, 255};
    g.ltbKaitouIn = {120, 3360, 2775, 1035};
    g.pnlRight = {3000, 630, 3000, 4470};
    g.lblDriveOut = {120, 45, 780, 195};
    g.lstExec = {120, 240, 2775, 4155};
    return g;
}

MainGeometry LayoutMain(int clientWidth, int clientHeight, const MainGeometry& current) {
    MainGeometry g = current;
    const int W = clientWidth;
    const int H = clientHeight;

    // The aligned panels, as the window system places them.
    if (W > 0) g.pnlDown.width = W;
    g.pnlDown.left = 0;
    g.pnlDown.top = 0;

    // 1. Panel height; an empty client area (minimised) keeps the left panel's.
    int P = H - g.pnlDown.height;
    if (P <= 0) P = g.pnlLeft.height;
    g.pnlLeft.top = g.pnlRight.top = g.pnlDown.height;
    g.pnlLeft.left = 0;
    g.pnlLeft.height = g.pnlRight.height = P;

    // 2. Half width for each panel.
    const int Hw = static_cast<int>(RoundHalfEven(W / 2.0));
    g.pnlLeft.width = Hw;
    g.pnlRight.width = Hw;
    g.pnlRight.left = g.pnlLeft.width;

    // 3. List widths, and btnDirCopy 120 from the panel's right edge.
    if (Hw > 240) {
        for (TwipRect* r : {&g.dlbDriveIn, &g.dlbDirIn, &g.flbFileIn, &g.ltbKaitouIn, &g.lstExec}) r->width = Hw - 240;
        if ((Hw - 120) - g.btnDirCopy.width > 0) g.btnDirCopy.left = Hw - 120 - g.btnDirCopy.width;
    }

    // 4. The left panel in bands, with gaps of 50.
    const int Lh = g.lblDriveIn.height;
    const int Dh = g.dlbDriveIn.height;
    const int Bh = g.btnAllDel.height;
    const int B = static_cast<int>(RoundHalfEven((P - 350 - Lh - Dh - Bh) / 3.0));
    if (B > 0) {
        g.lblDriveIn.top = 50;
        g.dlbDriveIn.top = 100 + Lh;
        g.dlbDirIn.top = 150 + Lh + Dh;
        g.dlbDirIn.height = B;
        g.flbFileIn.top = 200 + Lh + Dh + B;
        g.flbFileIn.height = B;
        const int buttons = 250 + Lh + Dh + 2 * B;
        for (TwipRect* r : {&g.btnOneAdd, &g.btnAllAdd, &g.btnOneDel, &g.btnAllDel, &g.btnDirCopy}) r->top = buttons;
        g.ltbKaitouIn.top = 300 + Lh + Dh + 2 * B + Bh;
        g.ltbKaitouIn.height = B;
    }

    // 5. The log list fills the right panel.
    const int G = static_cast<int>(RoundHalfEven(P - 150.0 - g.lblDriveOut.height));
    if (G > 0) {
        g.lblDriveOut.top = 50;
        g.lstExec.top = 100 + g.lblDriveOut.height;
        g.lstExec.height = G;
    }

    // 6. The cancel button 120 from the top panel's right edge.
    const int C = static_cast<int>(RoundHalfEven(g.pnlDown.width - 120.0 - g.btnCancel.width));
    if (C > 0) g.btnCancel.left = C;

    return g;
}

}  // namespace tessel::mainwindow
