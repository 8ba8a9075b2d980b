/* Demo: a small tour of the package over the sample mail tree. */
call RxFuncAdd 'InitVorla', 'vorla', 'InitVorla'
call InitVorla 'vorlA.cfg'

call GetAreaList 'areas.'
line = ''
do i = areas.0 to 1 by -1; line = line areas.i; end
say 'Areas:' strip(line)
call GetBlockList 'blocks.'
line = ''
do i = blocks.0 to 1 by -1; line = line blocks.i; end
say 'Data blocks:' strip(line)
say

/* Read the netmail area: every message's header, attributes, kludges and Vias. */
say 'NETMAIL holds' Scan('NETMAIL') 'messages'
do while ReadMsg() = 1
  say '--' GetFrom() '->' GetTo()
  say '   subject:   ' GetSubject()
  say '   written:   ' GetTime()
  say '   attributes:' GetAttribute()
  call GetKludges 'k.'
  do i = 1 to k.0; say '   kludge:    ' k.i; end
  call GetVias 'v.'
  do i = 1 to v.0; say '   via:       ' v.i; end
end
call Scan   /* closes the area: stamped netmail is written back */

/* The netmail came back stamped with our own Via line. */
say
say 'Last line of each netmail file now:'
do n = 1 to 3
  file = 'mail/netmail/'n'.msg'
  text = charin(file, 191, chars(file))
  call stream file, 'c', 'close'
  text = strip(text, 'T', '00'x)
  lines = translate(text, ' ', '01'x)
  last = substr(lines, lastpos('0d'x, lines, length(lines) - 1) + 1)
  say ' ' n'.msg:' strip(last, 'T', '0d'x)
end

say
say 'ECHO.DEMO holds' Scan('ECHO.DEMO') 'message(s)'
do while ReadMsg() = 1
  say '--' GetEchoName() ':' GetFrom() '->' GetTo() ':' GetSubject()
end
call Scan

call SetGlobalVar 'greeting', 'hello'
call Log 'demo: %%greeting%% from' ExpandMacro('PROGRAM')
call DeInitVorla
