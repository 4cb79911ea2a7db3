// The caller's list of flagged files.
#pragma once

void flag_files();
