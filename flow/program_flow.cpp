// The run from the first screen to the exit, as one plain sequence: the two
// title screens, the form's loop, the file, the closing screen. Its own
// library at the top, the one place where the program's steps are in order.
#include "program_flow.h"

#include "application_file.h"
#include "console.h"
#include "form.h"
#include "runtime.h"
#include "screens.h"

void wait_for_key() { (void)read_key(); }

void run_program() {
    start_console();
    reset_form();
    clear_screen();
    show_image(logo_screen);
    wait_for_key();
    show_image(instructions_screen);
    wait_for_key();
    show_image(form_screen);
    // The first step runs before done is ever looked at.
    do {
        form_step();
    } while (!form_state.done);
    write_application();
    clear_screen();
    show_image(closing_screen);
    move_cursor(closing_cursor_column, closing_cursor_row);
    end_program(0);
}
