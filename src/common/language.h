#pragma once
// The interface speaks Simplified Chinese whatever the locale: Qt's own texts (standard
// buttons, the picture windows' system menu) through Qt's zh_CN translation, and Chinese
// characters in their Simplified Chinese forms.

class QApplication;

// Loads Qt's translation and sets the application font; once, after the application exists.
// A missing translation leaves Qt's English texts; a missing font, the desktop's own.
void useChineseInterface(QApplication &app);

// The font families tried first for the interface, Simplified Chinese faces in order of choice.
inline constexpr const char *ChineseFontFamilies[] = {"Noto Sans CJK SC", "WenQuanYi Micro Hei", "WenQuanYi Zen Hei"};
