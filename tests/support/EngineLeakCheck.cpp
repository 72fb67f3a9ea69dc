// Linked into every test program that runs the embedded database engine (sanitizer builds).
//
// The engine ends threads of its own as a program exits. LeakSanitizer's exit-time tracer walks
// each thread's dynamic thread-local records, and for a thread caught between releasing those
// records and leaving the tracer's list the walk reads unmapped memory: the tracer dies with
// signal 11 after every test has passed. Leaving thread-local storage out of the roots keeps the
// leak check whole; it can only report more, never hide a leak.
extern "C" const char* __lsan_default_options() { return "use_tls=0"; }
