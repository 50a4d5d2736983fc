SELECT * FROM T WHERE A = 'it''s 4' AND B = 1.5e-3 -- 7
 AND C IN (1, 2) /* 8 */ LIMIT 5