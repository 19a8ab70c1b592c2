#pragma once

// The application's windows: one instance each, created at start-up in this order and
// kept until the application ends.

class TTestForm;

extern TTestForm* TestForm;
