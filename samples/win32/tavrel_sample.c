/* A Windows program that carries its bitmaps compressed in its own
 * resources: the logo and a movie of a bouncing ball, loaded with
 * tavrel_win.h and drawn in a window, the movie played on a timer.
 * Its resource script comes from tavrel_add_resources(... WINDOWS_RC ...),
 * which names each resource after its file: LOGO_16, BALL. */
#include <tavrel_win.h>

#define FRAME_MS 100
#define GAP 8

static HBITMAP g_logo;
static tavrel_movie* g_ball;
static unsigned g_frame;

static SIZE SizeOf(HBITMAP bitmap)
{
    BITMAP b;
    SIZE size = {0, 0};
    if (bitmap != NULL && GetObjectW(bitmap, sizeof b, &b) == sizeof b) {
        size.cx = b.bmWidth;
        size.cy = b.bmHeight;
    }
    return size;
}

static void Draw(HDC dc, HBITMAP bitmap, int x, int y)
{
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, bitmap);
    SIZE size = SizeOf(bitmap);
    BitBlt(dc, x, y, size.cx, size.cy, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
}

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_TIMER:
        g_frame = (g_frame + 1) % tavrel_movie_frames(g_ball);
        InvalidateRect(window, NULL, FALSE);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        Draw(dc, g_logo, GAP, GAP);
        /* The movie's one bitmap, showing the frame asked for. */
        Draw(dc, tavrel_movie_bitmap(g_ball, g_frame), GAP + SizeOf(g_logo).cx + GAP, GAP);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_DESTROY: PostQuitMessage(0); return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

static int Fail(const char* what)
{
    char text[320];
    wsprintfA(text, "%s: %s", what, tavrel_error_reason());
    MessageBoxA(NULL, text, "Tavrel sample", MB_ICONERROR);
    return 1;
}

static int Run(HINSTANCE instance, int show)
{
    WNDCLASSW wc = {0};
    RECT frame;
    SIZE logo, ball;
    HWND window;
    MSG message;
    g_logo = tavrel_load_bitmap(instance, L"LOGO_16");
    if (g_logo == NULL)
        return Fail("LOGO_16");
    g_ball = tavrel_open_movie(instance, L"BALL");
    if (g_ball == NULL)
        return Fail("BALL");
    logo = SizeOf(g_logo);
    ball = SizeOf(tavrel_movie_bitmap(g_ball, 0));

    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    wc.lpszClassName = L"TavrelSample";
    RegisterClassW(&wc);
    frame.left = 0;
    frame.top = 0;
    frame.right = GAP + logo.cx + GAP + ball.cx + GAP;
    frame.bottom = GAP + (logo.cy > ball.cy ? logo.cy : ball.cy) + GAP;
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    window = CreateWindowW(L"TavrelSample", L"Tavrel: bitmaps from resources", WS_OVERLAPPEDWINDOW, 0, 0,
                           frame.right - frame.left, frame.bottom - frame.top, NULL, NULL, instance, NULL);
    if (window == NULL)
        return 1;
    ShowWindow(window, show);
    SetTimer(window, 1, FRAME_MS, NULL);
    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    tavrel_close_movie(g_ball);
    DeleteObject(g_logo);
    return (int)message.wParam;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command, int show)
{
    (void)previous;
    (void)command;
    return Run(instance, show);
}

#ifdef TAVREL_OWN_START
/* Builds without the C runtime's start-up code (MSVC mode here) enter here. */
void __stdcall SampleStart(void)
{
    ExitProcess((UINT)Run(GetModuleHandleW(NULL), SW_SHOWDEFAULT));
}
#endif
