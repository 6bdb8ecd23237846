// The terminal title line: what is running.
#pragma once

// Keeps the terminal title in step with what is running; an update made during a suspension is
// held and written by background work after the resume.
void supervisor_status_bar_init();
void supervisor_status_bar_update();
void supervisor_status_bar_request_update(bool force_dirty);
void supervisor_status_bar_suspend();
void supervisor_status_bar_resume();
void supervisor_status_bar_clear();
bool supervisor_status_bar_get_console();
void supervisor_status_bar_set_console(bool enabled);
bool supervisor_status_bar_get_display();
void supervisor_status_bar_set_display(bool enabled);
