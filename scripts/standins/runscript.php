<?php
// Stand-in for the web application's script runner
// (/web/html/smarthalvora/modules/scripting/runscript.php), run by the core as
//     php -q runscript.php --script SCRIPT --id ID --input PAYLOAD --caller CALLER [--loop --timer T &]
//
// Appends one line per run to /var/run/runscript.calls: each argument after
// the script's path in angle brackets. Sleeps the seconds that
// /var/run/runscript.sleep holds, when it holds any. Prints the text of
// /var/run/runscript.output when there is one, then exits with the number in
// /var/run/runscript.exit, 0 when there is none. It runs no script.
$line = '';
foreach (array_slice($argv, 1) as $arg) {
    $line .= '<' . $arg . '>';
}
if (file_put_contents('/var/run/runscript.calls', $line . "\n", FILE_APPEND) === false) {
    exit(99);
}
$pause = @file_get_contents('/var/run/runscript.sleep');
if ($pause !== false && trim($pause) !== '') {
    sleep((int) trim($pause));
}
$output = @file_get_contents('/var/run/runscript.output');
if ($output !== false) {
    echo $output;
}
$told = @file_get_contents('/var/run/runscript.exit');
exit($told === false || trim($told) === '' ? 0 : (int) trim($told));
