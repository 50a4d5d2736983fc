<?php
// Recording stand-in for the web application's PBX command-line script
// (/web/html/smarthalvora/modules/pbx/hvracliaction.php), run by the core as
//     php -q hvracliaction.php -op calloriginate -c SOURCE -e DESTINATION
//
// Appends one line per call to /var/run/hvracliaction.calls: each argument
// after the script's path in angle brackets. Then exits with the number in
// /var/run/hvracliaction.exit, 0 when there is none. It calls nobody.
$line = '';
foreach (array_slice($argv, 1) as $arg) {
    $line .= '<' . $arg . '>';
}
if (file_put_contents('/var/run/hvracliaction.calls', $line . "\n", FILE_APPEND) === false) {
    exit(99);
}
$told = @file_get_contents('/var/run/hvracliaction.exit');
exit($told === false || trim($told) === '' ? 0 : (int) trim($told));
